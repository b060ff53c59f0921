// The preferences dialog and the styling of editors, highlighters and grids.
#include "run_support.h"

#include "app/windows/preferences_form.h"
#include "core/preference_keys.h"
#include "platform/ui/grid_delegate.h"
#include "platform/ui/sql_lexer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

QColor bgr(quint32 v)
{
    return colourFromBgr(v);
}

// qobject_cast yields null for any other delegate. The restyle test checks this with QVERIFY
// before it calls cellStyle.
GridDelegate* delegateOf(QAbstractItemView* view)
{
    return qobject_cast<GridDelegate*>(view->itemDelegate());
}

} // namespace

class PreferencesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstSaveRefusesAMissingFolderAndWritesTheDialogDefaults();
    void withoutConfigEditorsUseTheAppliedDefaults();
    void saveRestylesEveryEditorAndGrid();
    void nullCellsBoldOnAndOff();
    void cancelWritesAndChangesNothing();
    void damagedValuesReadAsDefaults();
    void previewTogglesAndAbout();
    void editingOptionsAreWrittenOnceChanged();

private:
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
    QTemporaryDir files;
    // Plain concatenation with no separator added, so AppDataFolder must already end in one.
    QString configPath() const { return h->dm->AppDataFolder + "Config.ini"; }
    SessionTab* openSqlite(const QString& name);
    // findChildren searches recursively, so this finds the editors of every session tab, including
    // tabs not in view.
    QList<SqlEditor*> editors() const { return main->findChildren<SqlEditor*>(); }
    // Opens the preferences from the toolbar; `drive` works the dialog.
    void preferences(const std::function<void(TPreferences&)>& drive);
    // Chooses an existing SQL folder and saves.
    void chooseFolderAndSave(TPreferences& d);
};

void PreferencesTest::init()
{
    h = std::make_unique<Harness>();
    main = h->makeMain<TestMain>();
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
}

void PreferencesTest::cleanup()
{
    // saveChanges is answered No, so closing does not stop on an unsaved-editor prompt.
    // Afterwards, any prompt the harness did not expect fails the test and is named in the
    // message.
    if (main) {
        h->prompts.setDefaultAnswer("saveChanges", Answer::No);
        main->FormClose();
        const auto& unexpected = h->prompts.unexpected();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.isEmpty() ? QString() : unexpected.first().id));
    }
    main.reset();
    h.reset();
}

SessionTab* PreferencesTest::openSqlite(const QString& name)
{
    const QString file = files.filePath(name + ".sqlite");
    QFile f(file);
    f.open(QIODevice::WriteOnly); // an empty file is an empty database
    f.close();
    storeConnection(*h->dm, name, sqliteConnection(file));
    SessionTab* tab = openConnection(*main, name);
    // qFatal aborts the whole run. A helper that returns a pointer cannot use QVERIFY, which
    // returns from the enclosing function.
    if (!tab)
        qFatal("connection %s did not open", qPrintable(name));
    return tab;
}

void PreferencesTest::preferences(const std::function<void(TPreferences&)>& drive)
{
    // The hook is set before the toolbar click and cleared right after. Otherwise a later
    // Preferences dialog would be driven by a lambda that captured `drive` by reference.
    h->prompts.onDialog("Preferences", [&](QDialog& dialog) { drive(static_cast<TPreferences&>(dialog)); });
    main->buPreferencesClick();
    h->prompts.onDialog("Preferences", nullptr);
}

void PreferencesTest::chooseFolderAndSave(TPreferences& d)
{
    // The answer must be queued before the click, because buSqlDirectoryClick opens the folder
    // prompt that consumes it.
    h->prompts.expectFolder("sqlDirectory", files.path());
    d.buSqlDirectoryClick();
    d.buSaveClick();
}

void PreferencesTest::firstSaveRefusesAMissingFolderAndWritesTheDialogDefaults()
{
    // The test starts with no config file, so the first accepted save writes every key from the
    // dialog's defaults.
    QVERIFY(!QFile::exists(configPath()));
    preferences([&](TPreferences& d) {
        // A folder that does not exist is refused; nothing is written.
        d.edSqlDirectory->setText(files.filePath("missing"));
        h->prompts.expect("invalidSqlDirectory");
        d.buSaveClick();
        QCOMPARE(h->prompts.asked().last().text, QString("Invalid Sql Directory!"));
        QVERIFY(!QFile::exists(configPath()));
        // The refused save neither writes the file nor accepts the dialog, so the same dialog can
        // be saved again below.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // No folder at all is a valid choice: the SQL save dialog then
        // starts in the documents folder.
        d.edSqlDirectory->clear();
        d.buSaveClick();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    });

    // A first save writes these four sections in this order, forty keys in all. The two
    // editing-options keys are left out until changed, as the last test checks.
    IniFile ini(configPath());
    QCOMPARE(ini.ReadSections(), QStringList({"General", "DataGrid", "Editor", "SyntaxHighlight"}));
    QCOMPARE(ini.ReadSection("General").size() + ini.ReadSection("DataGrid").size() + ini.ReadSection("Editor").size() +
                 ini.ReadSection("SyntaxHighlight").size(),
             40);
    QCOMPARE(ini.ReadString("SyntaxHighlight", "KeywordsBold", ""), QString("1"));
    QCOMPARE(ini.ReadString("SyntaxHighlight", "CommentsItalic", ""), QString("1"));
    QCOMPARE(ini.ReadString("DataGrid", "FontSize", ""), QString("9"));
    // The default "unset" tells a missing key apart from one written empty. An empty folder choice
    // is saved as an empty string.
    QCOMPARE(ini.ReadString("General", "SqlDirectory", "unset"), QString());
    // Applied at once: grids change from 10 to 9 points.
    QCOMPARE(h->dm->gridStyles()->styles().content.font->pointSize(), 9);

    preferences([&](TPreferences& d) {
        chooseFolderAndSave(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
    });
    // The chosen folder is written to the file and also applied to dm->SqlDirectory at once.
    QCOMPARE(IniFile(configPath()).ReadString("General", "SqlDirectory", ""), files.path());
    QCOMPARE(h->dm->SqlDirectory, files.path());
}

void PreferencesTest::withoutConfigEditorsUseTheAppliedDefaults()
{
    SessionTab* tab = openSqlite("plain");
    SqlEditor* editor = activeEditor(*main)->seSQL;
    QCOMPARE(editor->look().font.family(), QString("Courier New")); // drawn with the closest font
    QCOMPARE(editor->fontPointSize(), 10);
    QVERIFY(!editor->look().font.bold() && !editor->look().font.italic());
    QCOMPARE(editor->look().text, QColor(Qt::black));
    QCOMPARE(editor->look().background, QColor(Qt::white));

    // Each token is paired with the colour integer the highlighter should use before any config
    // exists. None of the tokens is bold or italic.
    const struct {
        SqlToken token;
        quint32 colour;
    } expected[] = {{SqlToken::Comment, 0x8000},  {SqlToken::Function, 0xFF00FF}, {SqlToken::Key, 0},
                    {SqlToken::Number, 0xFF0000}, {SqlToken::String, 255},        {SqlToken::DataType, 128},
                    {SqlToken::TableName, 0x8080}};
    for (const auto& e : expected) {
        const TokenStyle s = tab->sySQL->tokenStyle(e.token);
        QCOMPARE(s.foreground, bgr(e.colour));
        QVERIFY2(!s.bold && !s.italic, qPrintable(sqlTokenName(e.token)));
    }
    // Grids before any Save: Tahoma 10 black on white, odd rows light grey.
    const GridStyles& g = h->dm->gridStyles()->styles();
    QCOMPARE(g.content.font->family(), QString("Tahoma"));
    QCOMPARE(g.content.font->pointSize(), 10);
    // The grid style and the main window report the same NULL text.
    QCOMPARE(g.nullText, QString("{null}"));
    QCOMPARE(main->cNullString(), QString("{null}"));
}

void PreferencesTest::saveRestylesEveryEditorAndGrid()
{
    SessionTab* one = openSqlite("one");
    openSqlite("two");
    // A second editor in the first session, giving three editors across two sessions.
    main->NewEditorTab(one->pcEditors, QString());
    QCOMPARE(editors().size(), 3);
    // Zoomed on purpose: the checks after saving show that every editor, this one included, takes
    // the chosen size of 13.
    editors().first()->setFontPointSize(17); // zoomed in

    const QFont chosen("DejaVu Sans Mono", 13);
    preferences([&](TPreferences& d) {
        // Each expected answer is queued before the control that opens its dialog, and the colour
        // prompts are answered in the order the popups open.
        h->prompts.expectFont("fd", chosen);
        d.buFontEditorClick(d.buFontEditor);
        h->prompts.expectColour("colorDialog", bgr(0x336699));
        d.ColorEditInitPopup(d.ceEditorBackground);
        h->prompts.expectColour("colorDialog", bgr(0x0000AA));
        // ceTokens is indexed by the TokenClass value.
        d.ColorEditInitPopup(d.ceTokens[size_t(prefs::TokenClass::Keywords)]);
        h->prompts.expectColour("colorDialog", bgr(0x202020)); // a dark grid
        d.ColorEditInitPopup(d.ceGridBackground);
        h->prompts.expectColour("colorDialog", bgr(0x00FF00));
        d.ColorEditInitPopup(d.ceGridColor);
        d.cbLineEnding->setEditText("Amiga"); // none of the entries
        chooseFolderAndSave(d);
    });
    // An edit text that matches no entry is applied and written as -1.
    QCOMPARE(h->dm->LineEnding, -1);
    QCOMPARE(IniFile(configPath()).ReadString("General", "LineEnding", ""), QString("-1"));

    for (SqlEditor* e : editors()) {
        QCOMPARE(e->look().font.family(), chosen.family());
        QCOMPARE(e->fontPointSize(), 13);
        QCOMPARE(e->look().background, bgr(0x336699));
    }
    for (SessionTab* t : main->findChildren<SessionTab*>()) {
        const TokenStyle key = t->sySQL->tokenStyle(SqlToken::Key);
        QCOMPARE(key.foreground, bgr(0x0000AA));
        QVERIFY(key.bold); // the dialog's proposal, now saved
    }
    // Every data and status grid: dark cells, odd rows keep 15790320 with
    // the chosen text colour.
    const auto grids = main->findChildren<EditorTab*>();
    // Three editor tabs, each with a data grid and a status grid, and all six views are checked.
    QCOMPARE(grids.size(), 3);
    for (EditorTab* tab : grids) {
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tab->cxDataGrid->view()),
                                        static_cast<QAbstractItemView*>(tab->cxStatusGrid)}) {
            GridDelegate* d = delegateOf(view);
            QVERIFY(d);
            // Row 0 is an even row and row 1 an odd one. The 9-point font is the dialog's default
            // grid size, which this test does not change.
            QCOMPARE(d->cellStyle(0, false).background, bgr(0x202020));
            QCOMPARE(d->cellStyle(1, false).background, bgr(15790320));
            QCOMPARE(d->cellStyle(1, false).textColour, bgr(0x00FF00));
            QCOMPARE(d->cellStyle(0, false).font->pointSize(), 9);
        }
    }
}

void PreferencesTest::nullCellsBoldOnAndOff()
{
    openSqlite("nulls");
    EditorTab* tab = activeEditor(*main);
    // The result exists before any preferences change, so the checks below show that existing
    // cells are repainted.
    QVERIFY(run(tab, "select null as n, 1 as one"));
    QCOMPARE(cell(tab, 0, 0), QString("{null}"));

    // The first pass turns bold on, since the button starts unchecked, and the second turns it off
    // again. So before each click the button shows the opposite of `bold`.
    for (bool bold : {true, false}) {
        preferences([&](TPreferences& d) {
            QCOMPARE(d.buNullStringBold->isChecked(), !bold);
            d.buNullStringBold->click();
            QCOMPARE(d.edNullString->font().bold(), bold);
            d.edNullString->setText(bold ? "<NULL>" : "");
            chooseFolderAndSave(d);
        });
        // With true as its second argument, cellStyle gives the style used for NULL cells.
        const CellStyle nullStyle = delegateOf(tab->cxDataGrid->view())->cellStyle(0, true);
        QCOMPARE(nullStyle.font->bold(), bold);
        QVERIFY(!nullStyle.font->italic());
        // An empty NULL text shows empty cells, still on the NULL background.
        QCOMPARE(cell(tab, 0, 0), bold ? QString("<NULL>") : QString());
        QCOMPARE(main->cNullString(), h->dm->gridStyles()->styles().nullText);
        // The NULL background stays white in both passes, so only the font and text change.
        QCOMPARE(nullStyle.background, QColor(Qt::white));
    }
}

void PreferencesTest::cancelWritesAndChangesNothing()
{
    {
        // Scoped so that the IniFile is gone before the connection opens and the new tab reads the
        // file.
        IniFile ini(configPath());
        ini.WriteString("Editor", "FontName", "Monospace");
        ini.WriteInteger("Editor", "FontSize", 12);
        ini.WriteBool("SyntaxHighlight", "KeywordsBold", true);
    }
    // New tabs take the file's look when they are made.
    SessionTab* tab = openSqlite("keep");
    QVERIFY(tab->sySQL->tokenStyle(SqlToken::Key).bold);
    QFile f(configPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The raw bytes are kept, so the check after both cancels compares the file byte for byte, not
    // just parsed values.
    const QByteArray before = f.readAll();
    f.close();
    const GridStyles styles = h->dm->gridStyles()->styles();
    SqlEditor* editor = activeEditor(*main)->seSQL;

    // Esc on the real modal dialog, after changing values.
    QTimer::singleShot(0, this, [&] {
        auto* d = qobject_cast<TPreferences*>(QApplication::activeModalWidget());
        QVERIFY(d);
        h->prompts.expectFont("fd", QFont("DejaVu Sans", 20));
        d->buFontEditorClick(d->buFontEditor);
        d->edSqlDirectory->setText(files.path());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    main->buPreferencesClick();
    // And the Cancel button through the hook.
    preferences([&](TPreferences& d) {
        h->prompts.expectColour("colorDialog", QColor(Qt::red));
        d.ColorEditInitPopup(d.ceGridBackground);
        d.buCancel->click();
    });

    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // GridStyles is compared whole, so no style field may change on either cancel.
    QCOMPARE(h->dm->gridStyles()->styles(), styles);
    QCOMPARE(editor->look().font.family(), QString("Monospace"));
    QCOMPARE(editor->fontPointSize(), 12);
    QVERIFY(tab->sySQL->tokenStyle(SqlToken::Key).bold);
}

void PreferencesTest::damagedValuesReadAsDefaults()
{
    {
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each value is malformed for its key: words where a number, colour or flag belongs, or
        // nothing at all.
        f.write("[Editor]\nFontSize=huge\nBackground=white\n[DataGrid]\nFontSize=\nBackground=dark\n"
                "[SyntaxHighlight]\nKeywordsBold=yes\nComments=green\n");
    }
    // The grid styles are reloaded from the damaged file here. The editor and highlighter pick the
    // file up when the tab below opens.
    h->dm->LoadGridPreferences();
    SessionTab* tab = openSqlite("damaged");
    SqlEditor* editor = activeEditor(*main)->seSQL;
    QCOMPARE(editor->fontPointSize(), 10);
    QCOMPARE(editor->look().background, QColor(Qt::white));
    // "yes" does not count as true for KeywordsBold, so keywords stay plain.
    QVERIFY(!tab->sySQL->tokenStyle(SqlToken::Key).bold);
    QCOMPARE(tab->sySQL->tokenStyle(SqlToken::Comment).foreground, bgr(0x8000));
    QCOMPARE(h->dm->gridStyles()->styles().content.font->pointSize(), 10);
    QCOMPARE(*h->dm->gridStyles()->styles().content.background, QColor(Qt::white));
    preferences([&](TPreferences& d) {
        // The dialog falls back to its own defaults, 9 points and bold keywords. These differ from
        // the 10-point plain look applied in the window.
        QCOMPARE(d.buFontGrid->font().pointSize(), 9); // the dialog's own default
        QVERIFY(d.buTokenBold[size_t(prefs::TokenClass::Keywords)]->isChecked());
        d.reject();
    });
}

void PreferencesTest::previewTogglesAndAbout()
{
    h->dm->LineEnding = 1;
    // Built directly, without going through the toolbar, so its widgets can be inspected.
    // LineEnding 1 shows as Unix.
    TPreferences d(*h->dm, main.get());
    QCOMPARE(d.windowTitle(), QString("Preferences"));
    QCOMPARE(d.cbLineEnding->currentText(), QString("Unix")); // the value in force
    QCOMPARE(d.sePreview->lines(), 9);
    QCOMPARE(d.sePreview->text(1), QString("  count(*) no, # Testing\n"));

    // The preview follows the dialog's defaults; a toggle clicked twice
    // leaves its class as it was.
    const auto key = [&] { return d.syntax->tokenStyle(SqlToken::Key); };
    QCOMPARE(key().foreground, bgr(15168792));
    QVERIFY(key().bold);
    QToolButton* italic = d.findChild<QToolButton*>("buKeywordsItalic");
    QVERIFY(italic);
    italic->click();
    QVERIFY(key().italic && key().bold);
    italic->click();
    QVERIFY(!key().italic && key().bold);
    QVERIFY(d.syntax->tokenStyle(SqlToken::Comment).italic);

    // The NULL background repaints the sample text, not the preview.
    const TokenStyle before = key();
    h->prompts.expectColour("colorDialog", QColor(Qt::yellow));
    d.ceNullStringBackgroundPropertiesInitPopup();
    QCOMPARE(d.edNullString->palette().color(QPalette::Base), QColor(Qt::yellow));
    QCOMPARE(key(), before);

    // About: the build's four-part version, the licence line and the
    // libraries with their versions; nothing from a placeholder.
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(d.laVersion->text()).hasMatch());
    QVERIFY(!d.laLicence->text().isEmpty());
    const QStringList libraries = d.laLibraries->text().split('\n');
    QStringList names;
    for (const QString& line : libraries) {
        QVERIFY2(QRegularExpression(" \\d+\\.\\d+").match(line).hasMatch(), qPrintable(line));
        names << line.left(line.lastIndexOf(' '));
    }
    // Only the unixODBC entry is normalised to its bare name before the whole list is compared in
    // order.
    names.replace(names.indexOf(QRegularExpression("^unixODBC.*")), "unixODBC");
    QCOMPARE(names, QStringList({"Qt", "QScintilla", "libxlsxwriter", "libpq", "MariaDB Connector/C", "SQLite",
                                 "unixODBC", "libssh"}));
    // The Qt line must carry exactly the runtime version that qVersion reports.
    QVERIFY(libraries.contains("Qt " + QString(qVersion())));
    for (const QLabel* label : d.tsAbout->findChildren<QLabel*>())
        QVERIFY2(!label->text().contains("example") && !label->text().contains("Company"), qPrintable(label->text()));

    // The e-mail link: none without a configured address (the default)...
    QUrl opened;
    // Clicks are recorded instead of opening a mail client.
    d.openUrl = [&](const QUrl& url) { opened = url; };
    QVERIFY(d.laEmail->isHidden());
    QVERIFY(d.laEmailCaption->isHidden());
    // With no address configured, clicking the label opens nothing.
    d.Label20Click();
    QVERIFY(opened.isEmpty());
    // ...and with one, the row shows and a click opens the mail link.
    d.setContactAddress("team@pelmar.test");
    // The dialog is shown and switched to the About page, because isVisible holds only when the
    // label and all its parents are shown.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.pcPreferences->setCurrentWidget(d.tsAbout);
    QVERIFY(d.laEmail->isVisible());
    QTest::mouseClick(d.laEmail, Qt::LeftButton);
    // The space in the subject is percent-encoded in the encoded form.
    QCOMPARE(QString::fromLatin1(opened.toEncoded()), QString("mailto:team@pelmar.test?subject=Pelmar%20Support"));
    QCOMPARE(opened.scheme(), QString("mailto"));
}

void PreferencesTest::editingOptionsAreWrittenOnceChanged()
{
    // Defaults: lists pop up while typing, a script stops at its first error;
    // a file saved with them holds the forty keys older builds know.
    preferences([&](TPreferences& d) {
        QVERIFY(d.cboxAutoCompletion->isChecked());
        QVERIFY(!d.cboxScriptContinueOnError->isChecked());
        chooseFolderAndSave(d);
    });
    IniFile first(configPath());
    // Saving with the defaults leaves both keys out of the file.
    QVERIFY(!first.ValueExists("Editor", "AutoCompletion"));
    QVERIFY(!first.ValueExists("Editor", "ScriptContinueOnError"));

    preferences([&](TPreferences& d) {
        d.cboxAutoCompletion->setChecked(false);
        d.cboxScriptContinueOnError->setChecked(true);
        chooseFolderAndSave(d);
    });
    IniFile changed(configPath());
    // The values are written as "0" and "1", and the prefs readers parse them back.
    QCOMPARE(changed.ReadString("Editor", "AutoCompletion", ""), QString("0"));
    QCOMPARE(changed.ReadString("Editor", "ScriptContinueOnError", ""), QString("1"));
    QVERIFY(!prefs::readAutoCompletion(changed));
    QVERIFY(prefs::readScriptContinueOnError(changed));

    // Shown as saved; turned back, the keys stay with their new values.
    preferences([&](TPreferences& d) {
        QVERIFY(!d.cboxAutoCompletion->isChecked());
        QVERIFY(d.cboxScriptContinueOnError->isChecked());
        d.cboxAutoCompletion->setChecked(true);
        d.cboxScriptContinueOnError->setChecked(false);
        chooseFolderAndSave(d);
    });
    IniFile back(configPath());
    // These values equal the defaults again, yet both keys remain in the file once written.
    QCOMPARE(back.ReadString("Editor", "AutoCompletion", ""), QString("1"));
    QCOMPARE(back.ReadString("Editor", "ScriptContinueOnError", ""), QString("0"));
}

QTEST_MAIN(PreferencesTest)
#include "tst_preferences.moc"
