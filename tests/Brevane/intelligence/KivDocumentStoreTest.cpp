/*
 * Exercises a document store that keeps each document as a Markdown file with a short header, or
 * in memory when it is given no folder. Created documents are read back through the same parser
 * that is tested directly with handwritten text, so the file format is fixed from both sides.
 * Further tests cover listing order, updates that skip needless writes, removal limited to the
 * store's own files, and failed writes. Tests that touch the disk use a temporary folder of their
 * own, and the time is passed in, so stored dates do not depend on the clock.
 */
#include "Brevane/intelligence/KivDocumentStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "tests/support/Folders.hpp"
#include "tests/support/TestSupport.hpp"

using namespace brevane;
namespace fs = std::filesystem;
using lumora::test::namesIn;
using lumora::test::TempDir;

namespace {

const Date kStoreNow = Date::fromUnixSeconds(1740837909); // 2025-03-01T14:05:09Z
const Date kLater = kStoreNow.adding(3600);

// Gives 0 when the path cannot be read, which equals none of the modes expected here, so a missing
// file fails the check. The mask keeps the set-id and sticky bits, so a stray one would show as
// well.
unsigned storeMode(const fs::path &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777U) : 0U;
}

// Keeps the order of the documents, so a comparison checks the sorting as well as the content.
std::vector<std::string> ids(const std::vector<KivDocument> &documents) {
    std::vector<std::string> out;
    for (const auto &document : documents)
        out.push_back(document.id);
    return out;
}

// Builds a file by hand with the required keys only, so that tests can place files the store did
// not write itself.
std::string fileText(const std::string &title, const std::string &updated, const std::string &body) {
    return "---\ntitle: " + title + "\ncreated: 2025-01-01T00:00:00Z\nupdated: " + updated + "\n---\n\n" +
           body;
}

} // namespace

TEST(KivDocumentStore, CreateWritesOnePrivateFile) {
    TempDir tmp;
    const auto folder = KivDocumentStore::defaultDirectory(tmp.path());
    EXPECT_EQ(folder, tmp / "agent-workspace");
    KivDocumentStore store(folder);
    // The constructor alone makes the folder, before any document exists, and gives access to its
    // owner only.
    EXPECT_EQ(storeMode(folder), 0700U);

    // Starts and ends with blank lines and holds a "---" line, so it comes back whole only if the
    // header ends at its first closing line and the body is not trimmed.
    const std::string body = "\n# Intro\n\n---\nHi both\n\n";
    const auto created =
        store.create(" A\nB ", body, std::nullopt, std::nullopt, std::nullopt, kStoreNow.adding(0.75));
    EXPECT_TRUE(isUUID(created.id));
    EXPECT_EQ(created.id, text::upper(created.id));
    EXPECT_EQ(created.title, "A B");
    // The document must be the folder's only entry; a helper file left over from writing would
    // show here.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{created.id + ".md"});
    const auto file = folder / (created.id + ".md");
    EXPECT_EQ(storeMode(file), 0600U);
    EXPECT_EQ(lumora::test::readText(file), "---\ntitle: A B\ncreated: 2025-03-01T14:05:09Z\nupdated: "
                                            "2025-03-01T14:05:09Z\n---\n\n" +
                                                body);

    // The fraction of a second is not stored.
    const auto read = store.document(created.id);
    ASSERT_TRUE(read);
    EXPECT_NE(*read, created);
    EXPECT_EQ(read->createdAt, kStoreNow);
    EXPECT_EQ(read->body, body);
}

TEST(KivDocumentStore, SerializeWritesOnlyPresentFields) {
    // Every optional field is set and the times are whole seconds, so that the parsed copy can
    // equal the original.
    KivDocument document{"ID", "T", "body", kStoreNow, kLater, "Ana Ruiz", "+15550100", "item-1", true};
    EXPECT_EQ(
        KivDocumentStore::serialize(document),
        "---\ntitle: T\ncreated: 2025-03-01T14:05:09Z\nupdated: 2025-03-01T15:05:09Z\nperson: Ana Ruiz\n"
        "handle: +15550100\nsource: item-1\neditedByUser: true\n---\n\nbody");
    // The id is not part of the text. The caller hands it to the parser, which is why it is given
    // again here.
    EXPECT_EQ(KivDocumentStore::parse(KivDocumentStore::serialize(document), "ID"), document);

    document.personName = "";
    document.handleID = std::nullopt;
    document.editedByUser = false;
    document.body = "";
    // An empty name, an absent handle and a false flag each leave out their line, and an empty
    // body ends the text right after the blank line.
    EXPECT_EQ(KivDocumentStore::serialize(document), "---\ntitle: T\ncreated: 2025-03-01T14:05:09Z\nupdated: "
                                                     "2025-03-01T15:05:09Z\nsource: item-1\n---\n\n");
    // An empty person name comes back absent.
    const auto back = KivDocumentStore::parse(KivDocumentStore::serialize(document), "ID");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->personName);
    EXPECT_EQ(back->body, "");
}

TEST(KivDocumentStore, HeaderValuesCannotAddLines) {
    // A contact name with line feeds must not close the header or pose as another key.
    const KivDocument document{"ID",          "T",          "body",
                               kStoreNow,     kStoreNow,    "Ana\n---\neditedByUser: true",
                               "h\ntitle: X", std::nullopt, false};
    const auto back = KivDocumentStore::parse(KivDocumentStore::serialize(document), "ID");
    ASSERT_TRUE(back);
    // The handle is written after the title and a later key wins, so a line feed kept in the
    // handle would have replaced the title with "X".
    EXPECT_EQ(back->title, "T");
    // Line feeds become spaces, so the whole name stays on one header line, where its dashes and
    // key name have no effect.
    EXPECT_EQ(back->personName, "Ana --- editedByUser: true");
    EXPECT_EQ(back->handleID, "h title: X");
    EXPECT_FALSE(back->editedByUser);
    EXPECT_EQ(back->body, "body");
}

TEST(KivDocumentStore, Parse) {
    // Left without its closing line, so that cases can add more keys before they end the header.
    const std::string head = "---\ntitle: T\ncreated: 2025-03-01T14:05:09Z\nupdated: 2025-03-01T14:05:09Z\n";
    struct Case {
        const char *name;
        std::string text;
        // The expected values below are checked only when this is true.
        bool parses;
        std::string title = "T";
        // Only one blank line after the header is dropped: with "---\n\n\n---\nb" the body starts
        // at the second line feed and keeps the rest.
        std::string body = "b";
        // Set by the exact word "true" and nothing else; "yes" or a trailing space leaves it
        // false, yet the document still parses.
        bool edited = false;
        std::optional<std::string> person = std::nullopt;
    } cases[] = {
        {"plain", head + "---\n\nb", true},
        {"no empty line before the body", head + "---\nb", true},
        {"body keeps its --- lines and blank lines", head + "---\n\n\n---\nb\n---\n\n", true, "T",
         "\n---\nb\n---\n\n"},
        {"carriage returns",
         "---\r\ntitle: T\r\ncreated: 2025-03-01T14:05:09Z\r\nupdated: 2025-03-01T14:05:09Z\r\n"
         "---\r\n\r\nb",
         false},
        {"text before the opening line", " " + head + "---\n\nb", false},
        {"no closing line", head + "\nb", false},
        {"title without a space after its colon",
         "---\ntitle:x\ncreated: 2025-03-01T14:05:09Z\nupdated: 2025-03-01T14:05:09Z\n---\n\nb", false},
        {"title holding a colon and space",
         "---\ntitle: Re: Friday\ncreated: 2025-03-01T14:05:09Z\nupdated: 2025-03-01T14:05:09Z\n---\n\nb",
         true, "Re: Friday"},
        {"empty title",
         "---\ntitle: \ncreated: 2025-03-01T14:05:09Z\nupdated: 2025-03-01T14:05:09Z\n---\n\nb", true, ""},
        {"later key wins", head + "title: U\n---\n\nb", true, "U"},
        {"missing updated", "---\ntitle: T\ncreated: 2025-03-01T14:05:09Z\n---\n\nb", false},
        {"unparseable created", "---\ntitle: T\ncreated: March 1\nupdated: 2025-03-01T14:05:09Z\n---\n\nb",
         false},
        {"edited", head + "editedByUser: true\n---\n\nb", true, "T", "b", true},
        {"edited with a trailing space", head + "editedByUser: true \n---\n\nb", true},
        {"edited with another word", head + "editedByUser: yes\n---\n\nb", true},
        {"unknown keys and blank lines", head + "\nmood: fine\n\n---\n\nb", true},
        {"empty person", head + "person: \n---\n\nb", true, "T", "b", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = KivDocumentStore::parse(c.text, "any-id");
        // Ends the test at the first case that goes wrong, since the checks below need a document
        // when one is expected.
        ASSERT_EQ(document.has_value(), c.parses);
        if (!document) continue;
        EXPECT_EQ(document->id, "any-id");
        EXPECT_EQ(document->title, c.title);
        EXPECT_EQ(document->body, c.body);
        EXPECT_EQ(document->editedByUser, c.edited);
        // Tells an empty name from an absent one: "person: " parses to an empty string, though the
        // serializer would not write such a line.
        EXPECT_EQ(document->personName, c.person);
        EXPECT_EQ(document->createdAt, kStoreNow);
    }
}

TEST(KivDocumentStore, NormalizedTitle) {
    // One visible character made of five code points and 18 bytes, so a cut by bytes or code
    // points would give a different result.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string families;
    for (int i = 0; i < 130; ++i)
        families += family;
    // White space is trimmed before the cut to 120 and not again after it. In the last case 119
    // letters, two spaces and "z" make 122 characters, and the cut leaves the letters with one
    // space at the end.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"  \n ", "Untitled"},
        {"", "Untitled"},
        {"Line one\nline two", "Line one line two"},
        {std::string(200, 'x'), std::string(120, 'x')},
        {families, text::prefix(families, 120)},
        {"  " + std::string(119, 'y') + "  z", std::string(119, 'y') + " "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(KivDocumentStore::normalizedTitle(c.in), c.out);
    }
    // Counts separately from the comparison above, which takes its expected value from the
    // library's own prefix function.
    EXPECT_EQ(text::characterCount(KivDocumentStore::normalizedTitle(families)), 120U);
}

TEST(KivDocumentStore, ListsOnlyDocumentFilesNewestFirst) {
    TempDir tmp;
    KivDocumentStore store(tmp.path());
    const auto older = store.create("Older", "1", std::nullopt, std::nullopt, std::nullopt, kStoreNow);
    const auto newer = store.create("Newer", "2", "Ana", "+1555", "item", kLater);
    // The same instant as the 14:06:09Z written into the files below, which lies between the two
    // created documents.
    const auto middle = kStoreNow.adding(60);
    lumora::test::writeText(tmp / "notes.md", fileText("Notes", "2025-03-01T14:06:09Z", "n"));
    // Differs from the file above only in letter case, so the test needs a file system that tells
    // the two names apart.
    lumora::test::writeText(tmp / "NOTES.MD", fileText("Upper", "2025-03-01T14:06:09Z", "n"));
    lumora::test::writeText(tmp / ".hidden.md", fileText("Hidden", "2025-03-01T14:06:09Z", "n"));
    lumora::test::writeText(tmp / "plain.txt", fileText("Text", "2025-03-01T14:06:09Z", "n"));
    // Has no created or updated line, so it does not parse; it must be skipped without spoiling
    // the rest of the list.
    lumora::test::writeText(tmp / "broken.md", "---\ntitle: Broken\n---\n\nn");
    // The lone byte E9 is not valid UTF-8, and a file holding it is left out.
    lumora::test::writeText(tmp / "latin1.md", fileText("Caf\xE9", "2025-03-01T14:06:09Z", "n"));
    // A folder whose name looks like a document must not be listed either.
    fs::create_directory(tmp / "folder.md");

    const auto listed = store.list();
    // Sorted by the updated time, newest first. The handwritten file is listed although its name
    // is no UUID.
    EXPECT_EQ(ids(listed), (std::vector<std::string>{newer.id, "notes", older.id}));
    EXPECT_EQ(listed[0], newer);
    EXPECT_EQ(listed[1].updatedAt, middle);
    EXPECT_EQ(store.document("notes")->title, "Notes");
    EXPECT_FALSE(store.document("NOTES"));
    EXPECT_FALSE(store.document("broken"));
}

TEST(KivDocumentStore, Update) {
    TempDir tmp;
    KivDocumentStore store(tmp.path());
    const auto created = store.create("Title", "Body", std::nullopt, std::nullopt, std::nullopt, kStoreNow);
    const auto file = tmp / (created.id + ".md");
    // Moves the file's time a day back, so that even a write of identical text would show as a
    // newer time.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, stamp);

    // Nothing changes: no write, and the user flag does not move.
    for (const auto &[title, body] :
         std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {std::nullopt, std::nullopt}, {" Title\n", "Body"}, {"Title", std::nullopt}}) {
        // An absent title or body means keep the old one. " Title\n" is normalized before
        // comparing and so counts as no change, and the call returns the document with its old
        // time.
        const auto same = store.update(created.id, title, body, true, kLater);
        ASSERT_TRUE(same);
        EXPECT_EQ(*same, created);
    }
    EXPECT_EQ(fs::last_write_time(file), stamp);

    const auto edited = store.update(created.id, std::nullopt, "New body", true, kLater);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->body, "New body");
    EXPECT_EQ(edited->updatedAt, kLater);
    EXPECT_TRUE(edited->editedByUser);
    // What the call returned must be what the file now holds, flag and time included.
    EXPECT_EQ(store.document(created.id), edited);

    // Once the user edited it, an agent rewrite keeps the flag.
    const auto rewritten = store.update(created.id, "Agent title", std::nullopt, false, kLater.adding(60));
    ASSERT_TRUE(rewritten);
    EXPECT_TRUE(rewritten->editedByUser);
    EXPECT_EQ(store.document(created.id), rewritten);

    // An unknown id gives no value and creates nothing, unlike a failed write, which throws.
    EXPECT_FALSE(store.update(makeUUID(), "x", "y", true, kLater));
}

TEST(KivDocumentStore, UpdateOfAFileItNeverWritesReportsFailure) {
    TempDir tmp;
    KivDocumentStore store(tmp.path());
    const auto text = fileText("Notes", "2025-03-01T14:06:09Z", "n");
    lumora::test::writeText(tmp / "notes.md", text);
    // The id is no UUID, so the file can be read and listed but not written. The call throws, so
    // the caller does not take the change for saved or the document for missing.
    EXPECT_THROW(store.update("notes", "Changed", std::nullopt, true, kLater), KivDocumentWriteError);
    EXPECT_EQ(lumora::test::readText(tmp / "notes.md"), text);
    // Unchanged, it needs no write and is simply returned.
    EXPECT_TRUE(store.update("notes", "Notes", "n", true, kLater));
}

TEST(KivDocumentStore, RemoveTouchesOnlyUuidFiles) {
    TempDir tmp;
    const auto folder = tmp / "agent-workspace";
    KivDocumentStore store(folder);
    const auto kept = store.create("Kept", "k", std::nullopt, std::nullopt, std::nullopt, kStoreNow);
    const auto gone = store.create("Gone", "g", std::nullopt, std::nullopt, std::nullopt, kStoreNow);
    lumora::test::writeText(folder / "notes.md", fileText("Notes", "2025-03-01T14:06:09Z", "n"));
    // Lies next to the folder, exactly where "../x" would lead if ids were joined to the path
    // unchecked.
    lumora::test::writeText(tmp / "x.md", "outside");

    // The last id points back into the folder at a file that exists, so it must be refused for its
    // form and not for where it leads.
    for (const char *id : {"../x", "notes", "", "../agent-workspace/notes"})
        store.remove(id);
    // A proper id without a file is ignored and does not throw.
    store.remove(makeUUID());
    store.remove(gone.id);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{kept.id + ".md", "notes.md"}));
    EXPECT_TRUE(fs::exists(tmp / "x.md"));
}

TEST(KivDocumentStore, MemoryStoreTouchesNoFiles) {
    // Without a folder the store keeps its documents in memory, with the same calls and the same
    // newest-first order.
    KivDocumentStore store(std::nullopt);
    EXPECT_TRUE(store.list().empty());
    const auto a = store.create("A", "a", "", std::nullopt, std::nullopt, kStoreNow);
    const auto b = store.create("B", "b", std::nullopt, std::nullopt, std::nullopt, kLater);
    EXPECT_EQ(a.personName, ""); // kept as given in memory
    EXPECT_EQ(ids(store.list()), (std::vector<std::string>{b.id, a.id}));
    const auto changed = store.update(a.id, std::nullopt, "a2", false, kLater.adding(1));
    ASSERT_TRUE(changed);
    EXPECT_EQ(store.document(a.id), changed);
    store.remove(b.id);
    EXPECT_EQ(ids(store.list()), std::vector<std::string>{a.id});
    // Ids need not be UUIDs in memory.
    store.remove("../x");
    EXPECT_EQ(store.list().size(), 1U);
}

TEST(KivDocumentStore, ReadOnlyFolderReportsTheFailedWrite) {
    TempDir tmp;
    const auto folder = tmp / "agent-workspace";
    {
        // This store writes its document while the folder can still be written; a new one is
        // opened later, under the restricted mode.
        KivDocumentStore store(folder);
        store.create("Existing", "e", std::nullopt, std::nullopt, std::nullopt, kStoreNow);
    }
    // Root is not held back by mode bits, so the check runs without root rights. The folder and
    // its files are open to their owner only, so they change owner first, or that run could not
    // read them.
    if (lumora::test::runningAsRoot()) {
        ASSERT_EQ(::chown(tmp.path().c_str(), 65534, 65534), 0);
        for (const auto &entry : fs::directory_iterator(folder))
            ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    // Mode 0500 lets the owner list and open files but not add, replace or remove entries. The
    // document's own mode stays 0600, so an update that wrote into it directly would succeed and
    // fail this test.
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    // The result is a number that names the step: 1 the list is wrong, 2 create did not throw, 3
    // update did not throw, 4 the old document changed, 0 all as expected.
    const int code = lumora::test::runUnprivileged([&] {
        KivDocumentStore store(folder);
        if (store.list().size() != 1) return 1;
        try {
            store.create("New", "n", std::nullopt, std::nullopt, std::nullopt, kLater);
            return 2;
        } catch (const KivDocumentWriteError &) {
        }
        const auto existing = store.list().front();
        try {
            store.update(existing.id, "Renamed", std::nullopt, true, kLater);
            return 3;
        } catch (const KivDocumentWriteError &) {
        }
        // After both failures the store must still show the old title, so a change that did not
        // reach the disk may not appear in the list.
        return store.list().size() == 1 && store.list().front().title == "Existing" ? 0 : 4;
    });
    ::chmod(folder.c_str(), 0700);
    // A negative code means the check could not run at all. The folder's mode is already restored
    // at this point, so skipping does not leave it read-only.
    if (code < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(code, 0);
    // Neither failed write may leave a partial or extra file behind.
    EXPECT_EQ(namesIn(folder).size(), 1U);
}

TEST(KivDocumentStore, FolderRemovedWhileRunningIsMadeAgain) {
    TempDir tmp;
    const auto folder = tmp / "agent-workspace";
    KivDocumentStore store(folder);
    // The constructor made this folder, so its removal leaves the running store without the place
    // it prepared.
    fs::remove_all(folder);
    // A missing folder reads as an empty list and not as an error.
    EXPECT_TRUE(store.list().empty());
    // A new document is saved, not lost: the folder comes back private.
    const auto created = store.create("After", "a", std::nullopt, std::nullopt, std::nullopt, kStoreNow);
    EXPECT_EQ(storeMode(folder), 0700U);
    EXPECT_EQ(store.document(created.id), created);
}
