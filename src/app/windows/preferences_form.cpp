// TPreferences: building the four pages.
#include "app/windows/preferences_form.h"

#include "app/dm.h"
#include "platform/ssh/ssh_library.h"
#include "platform/ui/guard.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/sql_lexer.h"
#include "platform/ui/ui_libraries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace pelmar
{

namespace
{

// Indexed by the numeric value of a prefs::TokenClass, as buildEditorPage reads it with size_t(c),
// so the order of these captions must follow that enum: entry i labels syntax row i.
const char* const kTokenCaptions[prefs::kTokenClassCount] = {"Keywords", "Functions", "Comments", "Data Types",
                                                             "Tables",   "Numbers",   "Strings"};

// The accessible name is set to the same text, so anything that finds widgets by accessible name
// sees the caption it shows.
QLabel* newLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setAccessibleName(text);
    return label;
}

} // namespace

// The button never opens a chooser itself: a click only emits popupRequested, and TPreferences
// connects that signal to a handler that asks through Prompts and then calls setColour. The 28 x
// 12 icon is the room setColour paints its swatch into.
ColourEdit::ColourEdit(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(28, 12));
    setText(QStringLiteral("\u25BE"));
    connect(this, &QToolButton::clicked, this, &ColourEdit::popupRequested);
}

// The swatch is rebuilt at the current iconSize each time. The outline rectangle is shrunk by one
// pixel on the right and bottom so the pen's edge stays inside the pixmap. The QPainter is a
// temporary, so painting ends before setIcon copies the pixmap.
void ColourEdit::setColour(const QColor& colour)
{
    colour_ = colour;
    QPixmap swatch(iconSize());
    swatch.fill(colour);
    QPainter(&swatch).drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    setIcon(QIcon(swatch));
}

// The four builders must run before FormCreate, because FormCreate fills the controls they create,
// including laVersion and the e-mail labels of the About page.
TPreferences::TPreferences(Tdm& dm, QWidget* parent) : QDialog(parent), dm_(dm), prompts_(dm.prompts())
{
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    // Label20Click opens links through this member rather than through QDesktopServices directly,
    // so the default set here can be swapped out.
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    pcPreferences = new QTabWidget(this);
    pcPreferences->setObjectName(QStringLiteral("pcPreferences"));
    buildGeneralPage();
    buildEditorPage();
    buildGridPage();
    buildAboutPage();

    buSave = new QPushButton(QStringLiteral("Save"), this);
    buSave->setObjectName(QStringLiteral("buSave"));
    buSave->setAccessibleName(QStringLiteral("Save"));
    // Every push button of the dialog turns autoDefault off, so Enter typed in a text field does
    // not fire Save or a chooser.
    buSave->setAutoDefault(false);
    buCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    buCancel->setAccessibleName(QStringLiteral("Cancel"));
    buCancel->setAutoDefault(false);
    // Like every handler connection in this dialog, Save runs through handle, that is inside
    // guarded with the dialog's Prompts.
    connect(buSave, &QPushButton::clicked, this, [this] { handle([this] { buSaveClick(); }); });
    connect(buCancel, &QPushButton::clicked, this, &QDialog::reject); // Esc does the same

    auto* bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(buSave);
    bar->addWidget(buCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcPreferences, 1);
    layout->addLayout(bar);
    // 350 x 554, or larger where the system font needs the room.
    resize(QSize(350, 554).expandedTo(sizeHint()));

    // Called last, once every control exists: it reads Config.ini into the controls and draws the
    // first preview.
    FormCreate();
}

TPreferences::~TPreferences() = default;

// The single funnel for handlers: each callable is run by guarded together with the Prompts taken
// from dm in the constructor.
template <typename Fn> void TPreferences::handle(Fn&& fn)
{
    guarded(prompts_, std::forward<Fn>(fn));
}

ColourEdit* TPreferences::newColourEdit(QWidget* parent, const QString& name, const QString& caption)
{
    auto* edit = new ColourEdit(parent);
    edit->setObjectName(name);
    edit->setAccessibleName(caption);
    return edit;
}

// A checkable button whose glyph shows its own effect: the text "B" is drawn bold and "I" italic.
// Handlers read isChecked to learn the state.
QToolButton* TPreferences::newToggle(QWidget* parent, const QString& name, const QString& text, const QString& caption)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAccessibleName(caption);
    button->setToolTip(caption);
    button->setCheckable(true); // stays down until clicked again
    QFont f = button->font();
    f.setBold(text == QLatin1String("B"));
    f.setItalic(text == QLatin1String("I"));
    button->setFont(f);
    return button;
}

// Holds the SQL folder with its chooser, the line-ending choice and three layout check boxes. Only
// widgets are created here; their values come from FormCreate.
void TPreferences::buildGeneralPage()
{
    tsGeneral = new QWidget;
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    pcPreferences->addTab(tsGeneral, QStringLiteral("General"));

    auto* files = new QGroupBox(QStringLiteral(" File Open/Save "), tsGeneral);
    auto* grid = new QGridLayout(files);
    edSqlDirectory = new QLineEdit(files);
    edSqlDirectory->setObjectName(QStringLiteral("edSqlDirectory"));
    edSqlDirectory->setAccessibleName(QStringLiteral("Sql Directory"));
    buSqlDirectory = new QPushButton(QStringLiteral("..."), files);
    buSqlDirectory->setObjectName(QStringLiteral("buSqlDirectory"));
    buSqlDirectory->setAccessibleName(QStringLiteral("Select SQL directory"));
    buSqlDirectory->setAutoDefault(false);
    connect(buSqlDirectory, &QPushButton::clicked, this, [this] { handle([this] { buSqlDirectoryClick(); }); });
    cbLineEnding = new QComboBox(files);
    cbLineEnding->setObjectName(QStringLiteral("cbLineEnding"));
    cbLineEnding->setAccessibleName(QStringLiteral("Line Ending"));
    // Editable with NoInsert: the user may type any text, but it never becomes a new entry.
    // values() turns text that matches no entry into -1.
    cbLineEnding->setEditable(true);
    cbLineEnding->setInsertPolicy(QComboBox::NoInsert);
    cbLineEnding->addItems({QStringLiteral("Windows"), QStringLiteral("Unix"), QStringLiteral("Mac OS")});
    grid->addWidget(newLabel(files, QStringLiteral("Sql Directory")), 0, 0);
    grid->addWidget(edSqlDirectory, 0, 1);
    grid->addWidget(buSqlDirectory, 0, 2);
    grid->addWidget(newLabel(files, QStringLiteral("Line Ending")), 1, 0);
    // The combo spans columns 1 and 2, taking the width the "..." button has in the row above.
    grid->addWidget(cbLineEnding, 1, 1, 1, 2);

    auto* layoutBox = new QGroupBox(QStringLiteral(" Layout "), tsGeneral);
    auto* box = new QVBoxLayout(layoutBox);
    cboxShowObjectInspector = new QCheckBox(QStringLiteral("Show Object Inspector"), layoutBox);
    cboxShowObjectInspector->setObjectName(QStringLiteral("cboxShowObjectInspector"));
    cboxShowObjectInspector->setAccessibleName(QStringLiteral("Show Object Inspector"));
    box->addWidget(cboxShowObjectInspector);
    cboxRestoreEditors = new QCheckBox(QStringLiteral("Reopen the editors of the last session at start"), layoutBox);
    cboxRestoreEditors->setObjectName(QStringLiteral("cboxRestoreEditors"));
    cboxRestoreEditors->setAccessibleName(cboxRestoreEditors->text());
    box->addWidget(cboxRestoreEditors);
    cboxUseSecretStore = new QCheckBox(QStringLiteral("Keep passwords in the desktop's secret store"), layoutBox);
    cboxUseSecretStore->setObjectName(QStringLiteral("cboxUseSecretStore"));
    cboxUseSecretStore->setAccessibleName(cboxUseSecretStore->text());
    box->addWidget(cboxUseSecretStore);

    auto* page = new QVBoxLayout(tsGeneral);
    page->addWidget(files);
    page->addWidget(layoutBox);
    page->addStretch();
}

// Holds the editor font and colours, one row per token class with colour, bold and italic, two
// editing check boxes and the read-only preview that UpdatePreview restyles.
void TPreferences::buildEditorPage()
{
    tsEditor = new QWidget;
    tsEditor->setObjectName(QStringLiteral("tsEditor"));
    pcPreferences->addTab(tsEditor, QStringLiteral("SQL Editor"));

    auto* fontBox = new QGroupBox(QStringLiteral(" Font "), tsEditor);
    auto* fg = new QGridLayout(fontBox);
    buFontEditor = new QPushButton(QStringLiteral("Font..."), fontBox);
    buFontEditor->setObjectName(QStringLiteral("buFontEditor"));
    buFontEditor->setAccessibleName(QStringLiteral("Font Type"));
    buFontEditor->setAutoDefault(false);
    connect(buFontEditor, &QPushButton::clicked, this, [this] { handle([this] { buFontEditorClick(buFontEditor); }); });
    ceEditorColor = newColourEdit(fontBox, QStringLiteral("ceEditorColor"), QStringLiteral("Font Color"));
    ceEditorBackground = newColourEdit(fontBox, QStringLiteral("ceEditorBackground"), QStringLiteral("Background"));
    fg->addWidget(newLabel(fontBox, QStringLiteral("Font Type")), 0, 0);
    fg->addWidget(buFontEditor, 0, 1);
    fg->addWidget(newLabel(fontBox, QStringLiteral("Font Color")), 1, 0);
    fg->addWidget(ceEditorColor, 1, 1);
    fg->addWidget(newLabel(fontBox, QStringLiteral("Background")), 2, 0);
    fg->addWidget(ceEditorBackground, 2, 1);

    auto* syntaxBox = new QGroupBox(QStringLiteral(" Syntax Highlight  "), tsEditor);
    auto* sg = new QGridLayout(syntaxBox);
    // For each token class, the object names are built from prefs::tokenKey as "ce" + key, "bu" +
    // key + "Bold" and "bu" + key + "Italic", and the controls are kept in three arrays indexed by
    // the class's value.
    for (prefs::TokenClass c : prefs::kTokenClasses) {
        const size_t i = size_t(c);
        const QString key = prefs::tokenKey(c);
        const QString caption = QString::fromLatin1(kTokenCaptions[i]);
        ceTokens[i] = newColourEdit(syntaxBox, QStringLiteral("ce") + key, caption);
        buTokenBold[i] = newToggle(syntaxBox, QStringLiteral("bu") + key + QStringLiteral("Bold"), QStringLiteral("B"),
                                   caption + QStringLiteral(" Bold"));
        buTokenItalic[i] = newToggle(syntaxBox, QStringLiteral("bu") + key + QStringLiteral("Italic"),
                                     QStringLiteral("I"), caption + QStringLiteral(" Italic"));
        // Keywords to Data Types on the left, the rest on the right.
        const int row = i < 4 ? int(i) : int(i) - 4;
        // For example, i = 5 gives row 1 and column 4: the label at 4, the colour at 5, bold at 6
        // and italic at 7. i = 2 gives row 2 and column 0.
        const int col = i < 4 ? 0 : 4;
        sg->addWidget(newLabel(syntaxBox, caption), row, col);
        sg->addWidget(ceTokens[i], row, col + 1);
        sg->addWidget(buTokenBold[i], row, col + 2);
        sg->addWidget(buTokenItalic[i], row, col + 3);
        // i is captured by value, so each colour edit opens the chooser for its own class and not
        // for the class of the last loop pass.
        connect(ceTokens[i], &ColourEdit::popupRequested, this,
                [this, i] { handle([this, i] { ColorEditInitPopup(ceTokens[i]); }); });
        // Bold and italic toggles share one handler. buKeywordsBoldClick rebuilds every token
        // style from all the toggles, so it does not need to know which one was clicked.
        connect(buTokenBold[i], &QToolButton::clicked, this, [this] { handle([this] { buKeywordsBoldClick(); }); });
        connect(buTokenItalic[i], &QToolButton::clicked, this, [this] { handle([this] { buKeywordsBoldClick(); }); });
    }
    // The editor's text and background colours use the same chooser handler as the token colours,
    // so changing them also refreshes the preview.
    for (ColourEdit* edit : {ceEditorColor, ceEditorBackground})
        connect(edit, &ColourEdit::popupRequested, this,
                [this, edit] { handle([this, edit] { ColorEditInitPopup(edit); }); });

    // The lexer is owned by the dialog. Giving it the table name MyTable makes that word in the
    // sample statement highlight as the Tables token class.
    syntax = new SqlLexer(this);
    syntax->setObjectName(QStringLiteral("syntax"));
    syntax->setDialect(HighlightDialect::MySQL); // "#" starts a comment
    syntax->setTableNames({QStringLiteral("MyTable")});
    sePreview = new SqlEditor(tsEditor);
    sePreview->setObjectName(QStringLiteral("sePreview"));
    sePreview->setAccessibleName(QStringLiteral("Preview"));
    sePreview->setSqlLexer(syntax);
    // The sample holds keywords, the count and coalesce functions, a "#" comment, a table name and
    // a string literal, so most token classes show. It is read-only, so only its look changes.
    sePreview->setText(QStringLiteral("select\n  count(*) no, # Testing\n  coalesce(name, desc) name\nfrom\n  MyTable\n"
                                      "where\n  name like 'sql'\norder by\n  id desc"));
    sePreview->setReadOnly(true);

    auto* behaviourBox = new QGroupBox(QStringLiteral(" Editing "), tsEditor);
    auto* bb = new QVBoxLayout(behaviourBox);
    cboxAutoCompletion = new QCheckBox(QStringLiteral("Show completion lists while typing"), behaviourBox);
    cboxAutoCompletion->setObjectName(QStringLiteral("cboxAutoCompletion"));
    cboxAutoCompletion->setAccessibleName(cboxAutoCompletion->text());
    bb->addWidget(cboxAutoCompletion);
    cboxScriptContinueOnError = new QCheckBox(QStringLiteral("Scripts go on after a failed statement"), behaviourBox);
    cboxScriptContinueOnError->setObjectName(QStringLiteral("cboxScriptContinueOnError"));
    cboxScriptContinueOnError->setAccessibleName(cboxScriptContinueOnError->text());
    bb->addWidget(cboxScriptContinueOnError);

    auto* page = new QVBoxLayout(tsEditor);
    page->addWidget(fontBox);
    page->addWidget(syntaxBox);
    page->addWidget(behaviourBox);
    page->addWidget(newLabel(tsEditor, QStringLiteral("Preview")));
    // Stretch factor 1 gives the preview all the spare height of the page.
    page->addWidget(sePreview, 1);
}

// Holds the grid font and colours and the NULL placeholder text with its background and bold and
// italic toggles. The placeholder edit doubles as its own sample.
void TPreferences::buildGridPage()
{
    tsGrid = new QWidget;
    tsGrid->setObjectName(QStringLiteral("tsGrid"));
    pcPreferences->addTab(tsGrid, QStringLiteral("Data Grid"));

    auto* fontBox = new QGroupBox(QStringLiteral(" Font "), tsGrid);
    auto* fg = new QGridLayout(fontBox);
    buFontGrid = new QPushButton(QStringLiteral("Font..."), fontBox);
    buFontGrid->setObjectName(QStringLiteral("buFontGrid"));
    buFontGrid->setAccessibleName(QStringLiteral("Font Type"));
    buFontGrid->setAutoDefault(false);
    // The same handler as the editor font: it works on whichever button it is given, and the
    // chosen font is kept on that button, where values() reads it back.
    connect(buFontGrid, &QPushButton::clicked, this, [this] { handle([this] { buFontEditorClick(buFontGrid); }); });
    ceGridColor = newColourEdit(fontBox, QStringLiteral("ceGridColor"), QStringLiteral("Font Color"));
    ceGridBackground = newColourEdit(fontBox, QStringLiteral("ceGridBackground"), QStringLiteral("Background"));
    for (ColourEdit* edit : {ceGridColor, ceGridBackground})
        connect(edit, &ColourEdit::popupRequested, this,
                [this, edit] { handle([this, edit] { ColorEditInitPopup(edit); }); });
    fg->addWidget(newLabel(fontBox, QStringLiteral("Font Type")), 0, 0);
    fg->addWidget(buFontGrid, 0, 1);
    fg->addWidget(newLabel(fontBox, QStringLiteral("Font Color")), 1, 0);
    fg->addWidget(ceGridColor, 1, 1);
    fg->addWidget(newLabel(fontBox, QStringLiteral("Background")), 2, 0);
    fg->addWidget(ceGridBackground, 2, 1);

    auto* styleBox = new QGroupBox(QStringLiteral(" Style "), tsGrid);
    auto* sg = new QHBoxLayout(styleBox);
    edNullString = new QLineEdit(styleBox);
    edNullString->setObjectName(QStringLiteral("edNullString"));
    edNullString->setAccessibleName(QStringLiteral("Null String"));
    ceNullStringBackground =
        newColourEdit(styleBox, QStringLiteral("ceNullStringBackground"), QStringLiteral("Null String Background"));
    // The NULL background has its own handler because it recolours the edNullString sample instead
    // of the preview.
    connect(ceNullStringBackground, &ColourEdit::popupRequested, this,
            [this] { handle([this] { ceNullStringBackgroundPropertiesInitPopup(); }); });
    buNullStringBold = newToggle(styleBox, QStringLiteral("buNullStringBold"), QStringLiteral("B"),
                                 QStringLiteral("Null String Bold"));
    buNullStringItalic = newToggle(styleBox, QStringLiteral("buNullStringItalic"), QStringLiteral("I"),
                                   QStringLiteral("Null String Italic"));
    // Two separate handlers, because each one changes only its own attribute on edNullString's
    // font and keeps the other as it is.
    connect(buNullStringBold, &QToolButton::clicked, this, [this] { handle([this] { buNullStringBoldClick(); }); });
    connect(buNullStringItalic, &QToolButton::clicked, this, [this] { handle([this] { buNullStringItalicClick(); }); });
    sg->addWidget(newLabel(styleBox, QStringLiteral("Null String")));
    sg->addWidget(edNullString, 1);
    sg->addWidget(ceNullStringBackground);
    sg->addWidget(buNullStringBold);
    sg->addWidget(buNullStringItalic);

    auto* page = new QVBoxLayout(tsGrid);
    page->addWidget(fontBox);
    page->addWidget(styleBox);
    page->addStretch();
}

// Fills a two-column grid of caption and bold value rows; the version, licence, libraries and
// e-mail labels are kept as members.
void TPreferences::buildAboutPage()
{
    tsAbout = new QWidget;
    tsAbout->setObjectName(QStringLiteral("tsAbout"));
    pcPreferences->addTab(tsAbout, QStringLiteral("About"));
    // Watched in eventFilter: each resize of the page calls tsAboutResize.
    tsAbout->installEventFilter(this);

    aboutGrid = new QGridLayout(tsAbout);
    int row = 0;
    // row is captured by reference, so each call places its caption right-aligned in column 0 and
    // its bold value in column 1 on the next free row, then returns the value label.
    auto add = [&](const QString& caption, const QString& value) {
        aboutGrid->addWidget(newLabel(tsAbout, caption), row, 0, Qt::AlignRight | Qt::AlignTop);
        QLabel* v = newLabel(tsAbout, value);
        QFont f = v->font();
        f.setBold(true);
        v->setFont(f);
        aboutGrid->addWidget(v, row, 1, Qt::AlignLeft | Qt::AlignTop);
        ++row;
        return v;
    };
    add(QStringLiteral("Name:"), QStringLiteral("Pelmar"));
    add(QStringLiteral("Description:"), QStringLiteral("Desktop SQL client"));
    // Left empty here; FormCreate writes GetVersionText into it.
    laVersion = add(QStringLiteral("Version:"), QString());
    laVersion->setObjectName(QStringLiteral("laVersion"));
    laLicence = add(QStringLiteral("Licence:"), QString::fromUtf8(PELMAR_LICENCE));
    laLicence->setObjectName(QStringLiteral("laLicence"));
    laLicence->setWordWrap(true);
    QStringList libraries;
    // One line per library: the UI libraries first, then the database client libraries, then
    // libssh last.
    for (const db::LibraryVersion& l : uiLibraries() + db::clientLibraries())
        libraries << l.name + QLatin1Char(' ') + l.version;
    libraries << QStringLiteral("libssh ") + sshLibraryVersion();
    laLibraries = add(QStringLiteral("Built with:"), libraries.join(QLatin1Char('\n')));
    laLibraries->setObjectName(QStringLiteral("laLibraries"));
    laEmail = add(QStringLiteral("Email:"), QString());
    // row - 1 is the row add just filled, so this fetches the "Email:" caption label. It must
    // happen before setContactAddress, which shows or hides that caption together with the
    // address.
    laEmailCaption = qobject_cast<QLabel*>(aboutGrid->itemAtPosition(row - 1, 0)->widget());
    laEmail->setObjectName(QStringLiteral("Label20"));
    QPalette pal = laEmail->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    laEmail->setPalette(pal);
    laEmail->setCursor(Qt::PointingHandCursor);
    // Also watched in eventFilter: a mouse release on the address calls Label20Click.
    laEmail->installEventFilter(this);
    // An empty or blank build setting hides the whole Email row.
    setContactAddress(QString::fromUtf8(PELMAR_CONTACT_EMAIL));
    add(QStringLiteral("Web:"), QStringLiteral("N/A"));
    add(QStringLiteral("GitHub:"), QStringLiteral("N/A"));
    // The stretch goes on the first unused row, so the filled rows stay packed at the top of the
    // page.
    aboutGrid->setRowStretch(row, 1);
}

// Both watched objects only trigger a handler. The event is always passed on to
// QDialog::eventFilter and its result returned, so layout and clicks still get their normal
// handling.
bool TPreferences::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tsAbout && event->type() == QEvent::Resize)
        handle([this] { tsAboutResize(); });
    else if (watched == laEmail && event->type() == QEvent::MouseButtonRelease)
        handle([this] { Label20Click(); });
    return QDialog::eventFilter(watched, event);
}

} // namespace pelmar
