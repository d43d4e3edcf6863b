// Save as Markdown and Export as PDF through the real file dialog, opened from the editor's
// menus on the real QML offscreen (where Qt Quick draws its own dialog, the one that needs the
// folder-list module): the dialog comes up without a QML warning in the user's documents folder
// (or the last one written to), its Save writes the file, and what happened, a failure included,
// reaches the page as a sentence.
#include "LumoraKivApp/documents/KivDocumentEditorModel.hpp"
#include "LumoraKivApp/shell/KivKeyboardFocus.hpp"
#include "tests/LumoraKivApp/documents/DocumentsTestEnv.hpp"
#include "tests/support/QmlPageHarness.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using namespace lumora::test;
namespace fs = std::filesystem;

QUrl url(const fs::path &path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// Points the XDG documents folder at `documents` for the scope, as user-dirs.dirs does.
struct DocumentsFolder {
    explicit DocumentsFolder(const fs::path &documents) : config("XDG_CONFIG_HOME", home.path().c_str()) {
        std::ofstream(home / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents.string() << "\"\n";
    }
    TempDir home;
    ScopedEnv config;
};

struct DialogEditor {
    DialogEditor() : app(guiApp()), harness(QStringList{}) {
        const auto document = addDocument(harness.state(), "Quarterly memo", "# Plan\n\nShip it.");
        harness.state().setSelectedDocumentID(document.id);
        if (!harness.load(QStringLiteral("qrc:/LumoraKiv/documents/KivDocumentsView.qml"), {}, {1100, 720}))
            throw std::runtime_error(harness.warnings().join('\n').toStdString());
    }
    // Opens the menu, picks the entry and waits for the dialog it opens.
    QObject *openDialog(const char *menuButton, const char *item, const char *dialog) {
        QObject *fileDialog = harness.find(QLatin1String(dialog));
        if (!fileDialog) return nullptr;
        if (!harness.click(QLatin1String(menuButton))) return nullptr;
        if (!until([&] { return harness.isVisible(QLatin1String(item)); })) return nullptr;
        if (!harness.click(QLatin1String(item))) return nullptr;
        if (!until([&] { return fileDialog->property("visible").toBool(); })) return nullptr;
        return fileDialog;
    }
    // The dialog's own accept button, found among the window's items by its label.
    bool accept(const char *label) {
        for (QQuickItem *item : harness.allItems()) {
            if (!item->isVisible() || !item->inherits("QQuickAbstractButton")) continue;
            if (item->property("text").toString() != QLatin1String(label)) continue;
            QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            return true;
        }
        return false;
    }
    // Runs the page until `done` holds; false when it never does.
    template <class Pred> bool until(Pred done) {
        return processUntil([&] {
            harness.settle();
            return done();
        });
    }
    QString text(const char *name) { return harness.find(QLatin1String(name))->property("text").toString(); }

    QGuiApplication &app;
    QmlPageHarness harness;
};

TEST(KivDocumentFileDialogs, SaveAndExportThroughTheRealDialog) {
    struct Case {
        const char *name;
        const char *menuButton;
        const char *item;
        const char *dialog;
        const char *accept;
        const char *file;
        const char *notice;
    };
    const Case cases[] = {
        {"markdown", "shareButton", "shareMarkdownItem", "markdownDialog", "Save", "Quarterly memo.md",
         "Saved \u201cQuarterly memo.md\u201d."},
        {"pdf", "moreButton", "exportPdfItem", "pdfDialog", "Export", "Quarterly memo.pdf",
         "Exported \u201cQuarterly memo.pdf\u201d."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        DocumentsFolder documents(folder.path());
        DialogEditor editor;
        QObject *dialog = editor.openDialog(c.menuButton, c.item, c.dialog);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->property("currentFolder").toUrl(), url(folder.path()));
        EXPECT_TRUE(dialog->property("visible").toBool())
            << editor.harness.warnings().join('\n').toStdString();
        EXPECT_TRUE(editor.harness.warnings().isEmpty())
            << editor.harness.warnings().join('\n').toStdString();

        ASSERT_TRUE(editor.accept(c.accept));
        EXPECT_TRUE(editor.until([&] { return !dialog->property("visible").toBool(); }));
        const fs::path written = folder / c.file;
        ASSERT_TRUE(fs::exists(written));
        EXPECT_GT(fs::file_size(written), 0u);
        EXPECT_EQ(editor.text("fileNotice"), QString::fromUtf8(c.notice));
        EXPECT_TRUE(editor.harness.isVisible(QStringLiteral("fileNotice")));
        EXPECT_TRUE(editor.harness.warnings().isEmpty())
            << editor.harness.warnings().join('\n').toStdString();
    }
}

// The next dialog opens where the last file was written, while that folder is there; never in
// the working folder, even with no documents folder at all.
TEST(KivDocumentFileDialogs, TheNextDialogOpensInTheLastFolderWrittenTo) {
    TempDir home;
    const fs::path elsewhere = home / "Elsewhere";
    fs::create_directory(elsewhere);
    DocumentsFolder documents(home / "Missing");
    ScopedEnv homeEnv("HOME", home.path().c_str());
    DialogEditor editor;
    auto &model =
        *qobject_cast<KivDocumentEditorModel *>(editor.harness.find(QStringLiteral("documentEditorModel")));
    EXPECT_EQ(model.startFolder(), url(home.path())); // no documents folder: home
    ASSERT_TRUE(model.saveMarkdown(url(elsewhere / "memo.md")));
    QObject *dialog = editor.openDialog("moreButton", "exportPdfItem", "pdfDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), url(elsewhere));
    fs::remove_all(elsewhere);
    EXPECT_EQ(model.startFolder(), url(home.path()));
}

// A save that fails (the chosen folder went away while the dialog was open) says so on the page.
TEST(KivDocumentFileDialogs, AFailedSaveSaysSo) {
    TempDir home;
    const fs::path folder = home / "Notes";
    fs::create_directory(folder);
    DocumentsFolder documents(folder);
    DialogEditor editor;
    ASSERT_NE(editor.openDialog("shareButton", "shareMarkdownItem", "markdownDialog"), nullptr);
    fs::remove(folder);
    ASSERT_TRUE(editor.accept("Save"));
    EXPECT_TRUE(editor.until([&] { return editor.harness.isVisible(QStringLiteral("fileNotice")); }));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(
        editor.text("fileNotice"),
        QStringLiteral("Couldn\u2019t save \u201cQuarterly memo.md\u201d: that folder doesn\u2019t exist. "
                       "Choose another place."));
    EXPECT_TRUE(editor.harness.warnings().isEmpty()) << editor.harness.warnings().join('\n').toStdString();
}

} // namespace

// The file list the dialog opens on holds the first focus, and the ring draws it.
TEST(KivDocumentFileDialogs, TheFirstFocusOfTheExportDialogIsRinged) {
    TempDir folder;
    DocumentsFolder documents(folder.path());
    DialogEditor editor;
    KivKeyboardFocus focus;
    focus.setWindow(editor.harness.window());
    ASSERT_NE(editor.openDialog("moreButton", "exportPdfItem", "pdfDialog"), nullptr);
    QQuickItem *list = editor.harness.item(QStringLiteral("fileDialogListView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(editor.until([&] { return list->hasActiveFocus() && editor.harness.popupsAtRest(); }));
    QTest::keyClick(editor.harness.window(), Qt::Key_Shift); // from here the keyboard leads
    EXPECT_TRUE(editor.until([&] { return focus.target() == list; }))
        << (focus.target() ? focus.target()->objectName().toStdString() : "no ring");
}
