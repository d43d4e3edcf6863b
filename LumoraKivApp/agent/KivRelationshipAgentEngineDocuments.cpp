// Saving a finished deliverable to the Documents workspace and listing what is there. Every
// change republishes the store's list so the Documents page shows it at once.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "LumoraKivApp/state/KivCoreNeighbours.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <exception>
#include <utility>

namespace {

using Engine = KivRelationshipAgentEngine;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Ours;
using brevane::text::Outside;

Engine::ToolExecution result(Line status, Line content) {
    return Engine::ToolExecution::of(std::move(status), std::move(content));
}

} // namespace

Engine::ToolExecution Engine::saveDocument(const ToolCall &call, KivAppState &state) const {
    const std::string title = brevane::text::trim(call.title.value_or(""));
    const std::string body = brevane::text::trim(call.body.value_or(""));
    if (title.empty() || body.empty())
        return result(Line::compose("Skipped an empty document"),
                      Line::compose("A document needs a title and its complete body. Nothing was saved."));
    std::optional<std::string> personName;
    std::optional<std::string> handle;
    if (call.person && !brevane::text::trim(*call.person).empty()) {
        const auto resolution = resolvePerson(call.person, state);
        if (const auto *found = resolution.found()) {
            personName = found->name;
            handle = found->handleID;
        }
    }
    brevane::KivDocument document;
    try {
        document = state.documents().create(title, body, personName, handle, std::nullopt, m_clock());
    } catch (const std::exception &) {
        // The user keeps the draft to save again.
        state.keepUnsavedDocument({title, body, personName, handle, std::nullopt, std::nullopt},
                                  std::current_exception());
        return notSaved(Line::compose("Couldn’t save that document"), "the document");
    }
    state.setDocumentList(state.documents().list());
    state.agentActionCreated("document");
    // The title is the one the model just gave; the id is the store's.
    auto execution =
        result(Line::compose("Saved “{}” to Documents", {ModelWords{document.title}}),
               Line::compose("Saved with id {}. The user can open, edit, and share it in Documents.",
                             {Ours{document.id}}));
    if (handle) execution.handles.insert(*handle);
    return execution;
}

Engine::ToolExecution Engine::updateDocument(const ToolCall &call, KivAppState &state) const {
    const std::string id = brevane::text::trim(call.documentID.value_or(""));
    auto *adapter = dynamic_cast<lumora::KivDocumentStoreAdapter *>(&state.documents());
    // The store resolves ids to its own files only; an id naming another folder finds nothing.
    std::optional<brevane::KivDocument> existing;
    if (!id.empty() && adapter) existing = adapter->store().document(id);
    if (!existing)
        return result(Line::compose("Couldn’t find that document"),
                      Line::compose("No document has id “{}”. Call list_workspace with entity=documents for "
                                    "current ids. Nothing was changed.",
                                    {ModelWords{id}}));
    const std::string title = brevane::text::trim(call.title.value_or(""));
    const std::string body = brevane::text::trim(call.body.value_or(""));
    if (title.empty() && body.empty())
        return result(
            Line::compose("Skipped an empty document edit"),
            Line::compose("Provide the replacement body (and/or a new title). Nothing was changed."));
    // A rewrite still waiting to be saved is the version this one changes; saved or kept, this
    // one replaces it, so Save again cannot bring the older one back.
    const auto pending = state.takeKeptRewrite(id);
    KivAppState::DraftedDocument rewrite{pending ? pending->title : existing->title,
                                         pending ? pending->body : existing->body,
                                         existing->personName,
                                         existing->handleID,
                                         existing->sourceItemID,
                                         id,
                                         false};
    if (!title.empty()) rewrite.title = title;
    if (!body.empty()) rewrite.body = body;
    std::optional<brevane::KivDocument> updated;
    try {
        updated = adapter->store().update(id, rewrite.title, rewrite.body, false, m_clock());
    } catch (const std::exception &) {
        // The rewrite waits whole among the user's kept drafts; one of a file the store cannot
        // write by its name is saved again as a new document.
        if (!brevane::isUUID(id)) rewrite.documentID.reset();
        state.keepUnsavedDocument(std::move(rewrite), std::current_exception());
        return notSaved(Line::compose("Couldn’t update that document"), "the new version of the document");
    }
    if (!updated)
        return result(Line::compose("Couldn’t update that document"),
                      Line::compose("The document could not be written. Nothing was changed."));
    state.setDocumentList(state.documents().list());
    // A kept title may be the user's or anyone's; only a new one is the model's.
    return result(Line::compose("Updated “{}”", {Outside{updated->title}}),
                  Line::compose("The document was rewritten. The user sees the new version immediately."));
}

bool Engine::remembersAboutTheUser(const ToolCall &call) {
    const std::string lowered = brevane::text::lower(brevane::text::trim(call.person.value_or("")));
    return lowered.empty() || lowered == "me" || lowered == "the user";
}

Engine::ToolExecution Engine::emptyMemoryNote() {
    return result(Line::compose("Skipped an empty memory note"),
                  Line::compose("A memory note needs one concrete fact. Nothing was saved."));
}

Engine::ToolExecution Engine::rememberFact(const ToolCall &call, KivAppState &state) const {
    // Cleaned as the memory keeps it: a note of only invisible characters is no note.
    const std::string note = brevane::text::cleanLine(call.note.value_or(""));
    if (note.empty()) return emptyMemoryNote();
    using Remembered = brevane::KivAgentMemory::Remembered;
    // A kept fact is said to the user by the memory's owner, which hears of every write.
    const auto remember = [&](const std::optional<std::string> &handle) {
        try {
            return m_memory ? m_memory->remember(handle, note, m_clock()) : Remembered::refused;
        } catch (const std::exception &) {
            return Remembered::refused;
        }
    };
    const auto unsaved = [](Remembered outcome) {
        if (outcome == Remembered::keptUnsaved)
            return notSaved(Line::compose("Couldn’t save that memory"), "the note");
        return result(Line::compose("Couldn’t save that memory"), Line::compose("The note was not saved."));
    };
    if (remembersAboutTheUser(call)) {
        if (const auto outcome = remember(std::nullopt); outcome != Remembered::saved)
            return unsaved(outcome);
        return result(Line::compose("Remembered that about you"),
                      Line::compose("Saved to agent memory. The user can view and edit this at any time."));
    }
    const auto resolution = resolvePerson(brevane::text::trim(call.person.value_or("")), state);
    const auto *found = resolution.found();
    if (!found)
        return result(Line::compose("Couldn’t attach that memory to a contact"),
                      personResolutionMessage(resolution) + Line::compose(" Nothing was saved."));
    const Relationship who = *found;
    const auto outcome = remember(who.handleID);
    auto execution = unsaved(outcome);
    if (outcome == Remembered::saved) {
        state.agentActionCreated("memory");
        execution =
            result(Line::compose("Remembered that about {}", {Outside{who.name}}),
                   Line::compose("Saved to {}'s agent memory. The user can view and edit this at any time.",
                                 {Outside{who.name}}));
    }
    execution.handles.insert(who.handleID);
    return execution;
}

Engine::ToolExecution Engine::listDocuments(KivAppState &state) {
    const auto documents = state.documents().list();
    state.setDocumentList(documents);
    if (documents.empty())
        return result(Line::compose("Checked Documents"),
                      Line::compose("The workspace has no documents yet."));
    std::vector<Line> lines;
    for (std::size_t i = 0; i < documents.size() && i < 30; ++i) {
        const auto &d = documents[i];
        std::vector<Line> parts{Line::compose("id {}", {Outside{d.id}}), Line::outside(d.title)};
        if (d.personName && !d.personName->empty())
            parts.push_back(Line::compose("for {}", {Outside{*d.personName}}));
        parts.push_back(Line::compose("updated {}", {Ours{brevane::dates::iso8601(d.updatedAt)}}));
        if (d.editedByUser) parts.push_back(Line::compose("edited by the user"));
        lines.push_back(Line::compose("- {}", {Line::join(parts, " · ")}));
    }
    return result(Line::compose("Checked Documents"), Line::join(lines, "\n"));
}
