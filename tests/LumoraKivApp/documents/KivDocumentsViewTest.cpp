// The Documents page on the real QML offscreen over a real folder of documents: rows, the
// selection, typing and when it reaches the store, Copy, and delete with its confirmation.
#include "LumoraKivApp/documents/KivDocumentEditorModel.hpp"
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"
#include "tests/LumoraKivApp/documents/DocumentsTestEnv.hpp"
#include "tests/support/HostileMarkdown.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/SpecialFiles.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <QTextOption>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace lumora::test;

struct Page {
    // The application comes first: the harness's engine needs it.
    Page() : app(guiApp()), harness(QStringList{}) {}
    // Kept apart from the constructor so that a test can add documents and set the selection
    // before the page exists. It throws because a failed ASSERT would leave only this helper and
    // let the test run on without a page.
    void load() {
        if (!harness.load(QStringLiteral("qrc:/LumoraKiv/documents/KivDocumentsView.qml"), {}, {1100, 720}))
            throw std::runtime_error(harness.warnings().join('\n').toStdString());
        harness.settle(50);
    }
    KivAppState &state() { return harness.state(); }
    QString text(const QString &name) { return harness.find(name)->property("text").toString(); }
    bool visible(const QString &name) { return harness.isVisible(name); }
    // Reaches the model through the QML item that holds it, so load() must have run first; find()
    // is dereferenced unchecked here and in text().
    KivDocumentEditorModel &editor() {
        return *harness.find(QStringLiteral("documentEditor"))
                    ->property("editor")
                    .value<KivDocumentEditorModel *>();
    }
    // The cast to a reference throws std::bad_cast if the state holds another kind of store. Each
    // document is one file named after its id.
    std::filesystem::path file(const std::string &id) {
        auto &adapter = dynamic_cast<lumora::KivDocumentStoreAdapter &>(state().documents());
        return *adapter.store().directory() / (id + ".md");
    }
    // Asks the document store and not the editor or the state's list, so a test sees what has been
    // saved rather than what is still being typed. An unknown id gives "(none)", which no test
    // uses as a title.
    std::string storedTitle(const std::string &id) {
        for (const auto &d : state().documents().list())
            if (d.id == id) return d.title;
        return "(none)";
    }
    // A click on the row's right end, beside its title.
    void clickRow(const std::string &id) {
        QQuickItem *row = harness.item(QString::fromStdString("documentRow_" + id));
        ASSERT_NE(row, nullptr);
        // Mouse events take window coordinates, so the point 6 pixels in from the row's right
        // edge, at half its height, is mapped from the row to the scene.
        QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                          row->mapToScene(QPointF(row->width() - 6, row->height() / 2)).toPoint());
        harness.settle(50);
    }
    // Appends to the title: the click may put the cursor anywhere in the text, so End moves it
    // last, and "Memo" with "x" becomes "Memox". Keys go through Latin-1, so callers pass only
    // such characters. A gap lets the page run between keys, so its timers can fire as they would
    // under real typing.
    void typeInTitle(const QString &keys, int gapMs = 0) {
        ASSERT_TRUE(harness.click(QStringLiteral("titleField")));
        QTest::keyClick(harness.window(), Qt::Key_End);
        for (const QChar c : keys) {
            QTest::keyClick(harness.window(), c.toLatin1());
            if (gapMs > 0) harness.settle(gapMs);
        }
    }
    // Members are initialized in the order they are declared, whatever the constructor's list
    // says, so `app` must stay above `harness`.
    QGuiApplication &app;
    QmlPageHarness harness;
};

TEST(KivDocumentsView, EmptyListShowsTheHeaderAndTheEmptyState) {
    Page page;
    page.load();
    EXPECT_EQ(page.text(QStringLiteral("documentsTitle")), QStringLiteral("Documents"));
    EXPECT_EQ(page.text(QStringLiteral("documentsSubtitle")),
              QStringLiteral("Prepared work, ready for review"));
    // With no documents, the empty state takes the place of the list, which is hidden below.
    EXPECT_TRUE(page.visible(QStringLiteral("emptyStateTitle")));
    EXPECT_EQ(page.text(QStringLiteral("emptyStateTitle")),
              QStringLiteral("Work Ostrel prepares lands here."));
    EXPECT_FALSE(page.visible(QStringLiteral("documentList")));
    EXPECT_TRUE(page.harness.warnings().isEmpty()) << page.harness.warnings().join('\n').toStdString();
}

TEST(KivDocumentsView, ARowClickSelectsAndASavedDocumentMovesToTheTop) {
    Page page;
    // A title that looks like markup must show as typed, tags included, both in the row and in the
    // title field.
    const auto older = addDocument(page.state(), "<b>x</b>", "old body");
    const auto newer = addDocument(page.state(), "Newer", "new body");
    page.load();
    // Documents exist but none is selected, so the editor pane shows its own empty state until a
    // row is clicked.
    EXPECT_TRUE(page.visible(QStringLiteral("documentsEmptyState")));
    EXPECT_EQ(page.text(QString::fromStdString("documentRowTitle_" + older.id)), QStringLiteral("<b>x</b>"));
    // An unselected row's highlight is fully transparent, so its alpha tells whether the row is
    // marked. The item is looked up afresh on each call.
    const auto highlight = [&](const std::string &id) {
        return page.harness.find(QString::fromStdString("documentRowHighlight_" + id))
            ->property("color")
            .value<QColor>()
            .alpha();
    };
    EXPECT_EQ(highlight(older.id), 0);
    EXPECT_EQ(highlight(newer.id), 0);

    page.clickRow(older.id);
    EXPECT_EQ(page.state().selectedDocumentID(), older.id);
    EXPECT_GT(highlight(older.id), 0);
    EXPECT_TRUE(page.visible(QStringLiteral("titleField")));
    EXPECT_EQ(page.text(QStringLiteral("titleField")), QStringLiteral("<b>x</b>"));

    // Stored times have whole seconds: the save must come a second after the newer document.
    QTest::qWait(1100);
    page.typeInTitle(QStringLiteral("y"));
    // The typed letter is still waiting to be saved, and the line changes only once the edit is
    // stored.
    EXPECT_FALSE(page.text(QStringLiteral("metaLine")).contains(QStringLiteral("Edited by you")));
    // The same button enters editing and leaves it, and leaving writes the pending title without
    // waiting for the typing pause.
    ASSERT_TRUE(page.harness.click(QStringLiteral("editButton")));
    ASSERT_TRUE(page.harness.click(QStringLiteral("editButton"))); // Done: saves at once
    EXPECT_EQ(page.storedTitle(older.id), "<b>x</b>y");
    // The save gave this document the newest time, so it moves from second place to first. The
    // selection follows the id and not the row, so it stays on the same document.
    EXPECT_EQ(page.state().documentList().at(0).id, older.id);
    EXPECT_EQ(page.state().selectedDocumentID(), older.id);
    EXPECT_TRUE(page.text(QStringLiteral("metaLine")).endsWith(QStringLiteral("Edited by you")));
    EXPECT_TRUE(page.harness.ruleBreaches().isEmpty())
        << page.harness.ruleBreaches().join('\n').toStdString();
    EXPECT_TRUE(page.harness.warnings().isEmpty()) << page.harness.warnings().join('\n').toStdString();
}

// A selected document whose body used to overrun the renderer (a stack overflow at about 50,000
// markers) shows its rendered text.
TEST(KivDocumentsView, HostileMarkdownRendersInTheSelectedDocument) {
    Page page;
    page.load();
    for (const auto &c : hostileMarkdown()) {
        SCOPED_TRACE(c.name);
        // Documents are added and selected while the page is live, so each case also replaces the
        // rendered text of the one before.
        const auto document = addDocument(page.state(), c.name, c.text);
        page.state().setSelectedDocumentID(document.id);
        page.harness.settle(50);
        QString shown;
        QObject *body = page.harness.find(QStringLiteral("markdownBody"));
        ASSERT_NE(body, nullptr);
        // getText() returns the characters as displayed, without the formatting markup that the
        // text property of a rich text item carries.
        QMetaObject::invokeMethod(body, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                                  Q_ARG(int, body->property("length").toInt()));
        EXPECT_TRUE(shown.contains(QString::fromStdString(c.shown)));
    }
}

// A draft the folder refused waits on the page; Save again stores it and the notice goes.
TEST(KivDocumentsView, AKeptDraftIsSavedFromTheNotice) {
    Page page;
    page.load();
    EXPECT_FALSE(page.visible(QStringLiteral("unsavedDocumentsNotice")));
    // The last field is the id of the document to replace, and empty means a new one. The refusal
    // is handed in as a ready-made exception, so the folder itself still works and the second
    // attempt can succeed.
    page.state().keepUnsavedDocument({"Intro: Sam", "Hi Sam", "Sam Lee", std::nullopt, "req-1", std::nullopt},
                                     std::make_exception_ptr(brevane::KivDocumentWriteError("refused")));
    page.harness.settle(20);
    ASSERT_TRUE(page.visible(QStringLiteral("unsavedDocumentsNotice")));
    EXPECT_EQ(page.text(QStringLiteral("unsavedDocumentsText")),
              QStringLiteral("A drafted document couldn't be saved yet."));
    ASSERT_TRUE(page.harness.click(QStringLiteral("saveUnsavedDocumentsButton")));
    page.harness.settle(20);
    EXPECT_FALSE(page.visible(QStringLiteral("unsavedDocumentsNotice")));
    // Stops the test before the first element is read from a list that may be empty.
    ASSERT_EQ(page.state().documentList().size(), 1U);
    const auto &saved = page.state().documentList()[0];
    EXPECT_EQ(saved.body, "Hi Sam");
    EXPECT_TRUE(std::filesystem::exists(page.file(saved.id)));
    // Saving the kept draft also selects it, so the page opens on the document just stored.
    EXPECT_EQ(page.state().selectedDocumentID(), saved.id);
    EXPECT_FALSE(page.state().documentError());
    EXPECT_TRUE(page.harness.warnings().isEmpty()) << page.harness.warnings().join('\n').toStdString();
}

// The agent's rewrite of an open document that the folder refused: the notice names it, and
// Save again writes the new version over the same document, which the open editor then shows.
TEST(KivDocumentsView, AKeptRewriteIsSavedOverItsDocument) {
    Page page;
    const auto memo = addDocument(page.state(), "Memo", "Old body");
    page.state().setSelectedDocumentID(memo.id);
    page.load();
    // Here the last field carries the memo's id, which makes this a new version of that document
    // and not another document.
    page.state().keepUnsavedDocument(
        {"Memo v2", "New body", std::nullopt, std::nullopt, std::nullopt, memo.id},
        std::make_exception_ptr(brevane::KivDocumentWriteError("refused")));
    page.harness.settle(20);
    // The title sits between Unicode isolate marks, so a right-to-left title cannot reorder the
    // sentence around it.
    EXPECT_EQ(page.text(QStringLiteral("unsavedDocumentsText")),
              QStringLiteral("The new version of \u201c\u2068Memo v2\u2069\u201d couldn't be saved yet."));
    // Until it is saved, the kept version leaves the open editor alone.
    EXPECT_EQ(page.editor().body(), QStringLiteral("Old body"));
    ASSERT_TRUE(page.harness.click(QStringLiteral("saveUnsavedDocumentsButton")));
    page.harness.settle(20);
    EXPECT_FALSE(page.visible(QStringLiteral("unsavedDocumentsNotice")));
    // Still one document: the new version went over the old one and was not added beside it.
    ASSERT_EQ(page.state().documentList().size(), 1U);
    // Parses the file itself, so the check covers what reached the disk and not just the list in
    // memory.
    const auto onDisk = brevane::KivDocumentStore::parse(readText(page.file(memo.id)), memo.id);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->title, "Memo v2");
    EXPECT_EQ(onDisk->body, "New body");
    EXPECT_EQ(page.editor().title(), QStringLiteral("Memo v2"));
    EXPECT_EQ(page.editor().body(), QStringLiteral("New body"));
    EXPECT_TRUE(page.harness.warnings().isEmpty()) << page.harness.warnings().join('\n').toStdString();
}

TEST(KivDocumentsView, TypingWritesOnceAfterThePause) {
    Page page;
    const auto document = addDocument(page.state(), "Memo", "body");
    page.state().setSelectedDocumentID(document.id);
    page.load();
    // Counts how often the state's list reloads, which stands in for the number of writes.
    ListReloads reloads(page.state());
    // Twenty keys 100 ms apart take about two seconds, far longer than the 500 ms checked below.
    // No reload in that time means each key starts the wait again.
    page.typeInTitle(QStringLiteral("abcdefghijklmnopqrst"), 100);
    EXPECT_EQ(reloads.count, 0);
    // Starts after the last key's own 100 ms gap, so it measures somewhat less than the full
    // pause; the bound below is a minimum and not the pause itself.
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(processUntil([&] { return reloads.count > 0; }));
    // The write waits for the pause; how much later it comes depends on the machine's load.
    EXPECT_GE(since.elapsed(), 500);
    // Runs the page on for long enough that a second write from the same typing would be counted.
    page.harness.settle(900);
    EXPECT_EQ(reloads.count, 1);
    EXPECT_EQ(page.storedTitle(document.id), "Memoabcdefghijklmnopqrst");
}

TEST(KivDocumentsView, ChoosingAnotherDocumentSavesTheEditToTheFirst) {
    Page page;
    const auto first = addDocument(page.state(), "First", "one");
    const auto second = addDocument(page.state(), "Second", "two");
    page.state().setSelectedDocumentID(first.id);
    page.load();
    page.typeInTitle(QStringLiteral("x"));
    // The click comes while the typed letter is still pending, so the switch itself has to write
    // it, and to the document being left. Written late, "x" could be lost or land in the second
    // document.
    page.clickRow(second.id);
    EXPECT_EQ(page.storedTitle(first.id), "Firstx");
    EXPECT_EQ(page.storedTitle(second.id), "Second");
    EXPECT_EQ(page.text(QStringLiteral("titleField")), QStringLiteral("Second"));
}

TEST(KivDocumentsView, CopyPutsTheBodyOnTheClipboard) {
    Page page;
    const auto document = addDocument(page.state(), "Title", "Only the body");
    page.state().setSelectedDocumentID(document.id);
    page.load();
    ASSERT_TRUE(page.harness.click(QStringLiteral("copyButton")));
    // The clipboard gets the body alone, without the title, and the button's label confirms it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Only the body"));
    EXPECT_EQ(page.text(QStringLiteral("copyButton")), QStringLiteral("Copied"));
}

// The save dialog's answer is a pipe: the page says why nothing was written, as plain text.
TEST(KivDocumentsView, AChosenFileThatIsNotARegularFileIsRefusedOnThePage) {
    Page page;
    const auto document = addDocument(page.state(), "Memo", "Body");
    page.state().setSelectedDocumentID(document.id);
    page.load();
    TempDir place;
    const std::filesystem::path pipe = place / "memo.md";
    // The first special file has to be the named pipe, since the notice text and the file type
    // checked below are those of a FIFO. Opening one for writing normally blocks until a reader
    // comes, and nothing reads this one.
    ASSERT_TRUE(specialFiles().front().make(pipe));
    QObject *dialog = page.harness.find(QStringLiteral("markdownDialog"));
    ASSERT_NE(dialog, nullptr);
    // Sets the answer and emits the dialog's signal directly, so the page handles the chosen path
    // without the dialog ever being shown.
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(QString::fromStdString(pipe.string())));
    QMetaObject::invokeMethod(dialog, "accepted");
    page.harness.settle(50);
    EXPECT_TRUE(page.visible(QStringLiteral("fileNotice")));
    // The page shows the model's sentence unchanged.
    EXPECT_EQ(page.text(QStringLiteral("fileNotice")), page.editor().fileNotice());
    EXPECT_TRUE(page.text(QStringLiteral("fileNotice")).contains(QStringLiteral("a named pipe (FIFO)")));
    // Still a pipe, so the refused save did not put a regular file in its place. symlink_status
    // looks at the path itself and follows no link.
    EXPECT_EQ(std::filesystem::symlink_status(pipe).type(), std::filesystem::file_type::fifo);
    EXPECT_TRUE(page.harness.warnings().isEmpty()) << page.harness.warnings().join('\n').toStdString();
}

TEST(KivDocumentsView, DeleteAsksFirstAndDropsAPendingEdit) {
    Page page;
    const auto document = addDocument(page.state(), "Memo", "body");
    page.state().setSelectedDocumentID(document.id);
    page.load();
    // Goes through the menu to the open confirmation. The waits give the menu and the dialog time
    // to open before the next click. A failed ASSERT leaves only this lambda, not the test.
    const auto askDelete = [&] {
        ASSERT_TRUE(page.harness.click(QStringLiteral("moreButton")));
        page.harness.settle(300);
        ASSERT_TRUE(page.harness.click(QStringLiteral("deleteItem")));
        page.harness.settle(300);
        ASSERT_TRUE(page.harness.find(QStringLiteral("deleteDialog"))->property("visible").toBool());
    };
    askDelete();
    EXPECT_EQ(page.harness.find(QStringLiteral("deleteDialog"))->property("title").toString(),
              QStringLiteral("Delete this document?"));
    EXPECT_EQ(page.text(QStringLiteral("deleteMessage")),
              QStringLiteral("\u201cMemo\u201d will be removed. This can't be undone."));
    ASSERT_TRUE(page.harness.click(QStringLiteral("deleteCancel")));
    page.harness.settle(300);
    EXPECT_TRUE(std::filesystem::exists(page.file(document.id)));

    // Leaves an unsaved edit behind, so the deletion happens while a write is still due.
    page.typeInTitle(QStringLiteral("x"));
    askDelete();
    ASSERT_TRUE(page.harness.click(QStringLiteral("deleteConfirm")));
    // Long enough for the delayed write to come due. If deleting did not cancel it, the file could
    // reappear after its removal, and the check below would find it.
    page.harness.settle(1000);
    EXPECT_FALSE(std::filesystem::exists(page.file(document.id)));
    EXPECT_TRUE(page.visible(QStringLiteral("emptyStateTitle")));
    EXPECT_TRUE(page.state().documentList().empty());
}

// A line too long to wrap between words in time wraps anywhere in the raw editor instead; the
// rendered view's invisible breaks never reach the editor, the clipboard or the file.
TEST(KivDocumentsView, ALongLineIsEditedRawExactlyAsStored) {
    Page page;
    std::string line;
    // 3,000 two-byte letters make 6,000 bytes without a single space, so there is nowhere to wrap
    // between words.
    for (int i = 0; i < 3'000; ++i)
        line += "\u00E9";
    // The short first paragraph has ordinary words, so one long line is enough to change the
    // wrapping of the whole field.
    const std::string body = "Intro words\n\n" + line;
    const auto document = addDocument(page.state(), "Long", body);
    const auto plain = addDocument(page.state(), "Short", "Ordinary words");
    page.state().setSelectedDocumentID(document.id);
    page.load();
    // The zero-width space: it shows nothing but allows a line break, and the checks below look
    // for it in the rendered text and in the file.
    const QString zwsp(QChar(0x200B));
    QString rendered;
    QObject *markdown = page.harness.find(QStringLiteral("markdownBody"));
    QMetaObject::invokeMethod(markdown, "getText", Q_RETURN_ARG(QString, rendered), Q_ARG(int, 0),
                              Q_ARG(int, markdown->property("length").toInt()));
    EXPECT_TRUE(rendered.contains(zwsp)) << "the rendered view breaks the line for display";

    ASSERT_TRUE(page.harness.click(QStringLiteral("editButton")));
    page.harness.settle(50);
    QQuickItem *field = page.harness.item(QStringLiteral("bodyField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("wrapMode").toInt(), static_cast<int>(QTextOption::WrapAnywhere));
    // The raw field holds the stored text to the letter, with none of the breaks added for
    // display.
    EXPECT_EQ(page.text(QStringLiteral("bodyField")), QString::fromStdString(body));
    ASSERT_TRUE(page.harness.click(QStringLiteral("bodyField")));
    // Ctrl+End goes to the end of the whole text and not just of the line, so "z" is appended to
    // the body. Selecting all and copying then takes the text through the field's own clipboard
    // path.
    QTest::keyClick(page.harness.window(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(page.harness.window(), Qt::Key_Z);
    QTest::keyClick(page.harness.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(page.harness.window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(body + "z"));
    ASSERT_TRUE(page.harness.click(QStringLiteral("editButton"))); // Done saves
    for (const auto &d : page.state().documents().list()) {
        if (d.id == document.id) {
            EXPECT_EQ(d.body, body + "z");
        }
    }
    // Reads raw bytes, so the file is checked without the store's parser in between. The file
    // holds more than the body, hence a search and not an equality.
    std::ifstream file(page.file(document.id), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find(body + "z"), std::string::npos);
    EXPECT_EQ(bytes.find("\u200B"), std::string::npos);

    // The wrap mode must follow the document: after the long one, a short text goes back to
    // breaking between words where it can. Done ended the editing above, so the button has to be
    // clicked again to show the raw field.
    page.clickRow(plain.id);
    ASSERT_TRUE(page.harness.click(QStringLiteral("editButton")));
    page.harness.settle(50);
    EXPECT_EQ(page.harness.item(QStringLiteral("bodyField"))->property("wrapMode").toInt(),
              static_cast<int>(QTextOption::WrapAtWordBoundaryOrAnywhere))
        << "ordinary text wraps between words";
    EXPECT_TRUE(page.harness.warnings().isEmpty()) << page.harness.warnings().join('\n').toStdString();
}

TEST(KivDocumentsView, ALinkInTheBodyOpensOnlyOnceConfirmed) {
    Page page;
    std::vector<std::string> opened;
    // Replaces what opens links, so nothing is launched and each link is recorded. Returning true
    // reports that it opened.
    page.state().openLink = [&](const std::string &link) {
        opened.push_back(link);
        return true;
    };
    const auto document = addDocument(page.state(), "Memo", "See [the deck](https://example.com/deck)");
    page.state().setSelectedDocumentID(document.id);
    page.load();
    QObject *body = page.harness.find(QStringLiteral("markdownBody"));
    ASSERT_NE(body, nullptr);
    const auto confirmShown = [&] {
        return page.harness.find(QStringLiteral("linkConfirm"))->property("visible").toBool();
    };

    // A link to a local file is dropped without even a question. Emitting the signal directly
    // stands in for a click on the link.
    QMetaObject::invokeMethod(body, "linkActivated", Q_ARG(QString, QStringLiteral("file:///etc/passwd")));
    page.harness.settle(50);
    EXPECT_FALSE(confirmShown());

    QMetaObject::invokeMethod(body, "linkActivated",
                              Q_ARG(QString, QStringLiteral("https://example.com/deck")));
    page.harness.settle(300);
    ASSERT_TRUE(confirmShown());
    EXPECT_EQ(page.text(QStringLiteral("linkConfirmTarget")), QStringLiteral("https://example.com/deck"));
    // The question shows the full target first, and nothing has been opened at this point.
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(page.harness.click(QStringLiteral("linkConfirmOpen")));
    page.harness.settle(300);
    // Comparing the whole list proves that the confirmed link was opened exactly once and that the
    // file link never was.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/deck"});
}

} // namespace
