#pragma once
// TPreferences, the preferences dialog: four pages (General, SQL Editor,
// Data Grid, About) over Save and Cancel. It reads Config.ini when it is
// built and writes it only on Save; a live preview shows the editor choices
// on a fixed MySQL statement. Made for one showing and destroyed after it.

#include "core/preference_keys.h"
#include "platform/ui/sql_scanner.h"

#include <QDialog>
#include <QToolButton>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QUrl;

namespace pelmar
{

class Tdm;
class Prompts;
class SqlEditor;
class SqlLexer;

// The highlighter class behind a token class of the preferences.
SqlToken highlightToken(prefs::TokenClass c);
// A font of the preferences as drawn: a font that is not installed is
// replaced by the closest one of the given kind.
QFont fontFromChoice(const prefs::FontChoice& f, QFont::StyleHint hint);
prefs::FontChoice choiceFromFont(const QFont& font);

// A colour edit: shows its colour; opening it asks for a new one (the
// dialog's handler does the asking through Prompts).
class ColourEdit : public QToolButton
{
    Q_OBJECT
public:
    explicit ColourEdit(QWidget* parent = nullptr);
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

signals:
    void popupRequested();

private:
    QColor colour_;
};

class TPreferences : public QDialog
{
    Q_OBJECT
public:
    explicit TPreferences(Tdm& dm, QWidget* parent = nullptr);
    ~TPreferences() override;

    // Handlers.
    void FormCreate();
    void buSaveClick();
    void buFontEditorClick(QPushButton* button); // buFontEditor and buFontGrid
    void ColorEditInitPopup(ColourEdit* edit);   // every colour edit but the NULL one
    void ceNullStringBackgroundPropertiesInitPopup();
    void buKeywordsBoldClick(); // any of the fourteen highlight toggles
    void buNullStringBoldClick();
    void buNullStringItalicClick();
    void buSqlDirectoryClick();
    void Label20Click();
    void tsAboutResize();

    void UpdatePreview();
    // The build's version, major.minor.patch.build.
    static QString GetVersionText();
    // What the controls hold, as Save writes it.
    prefs::Preferences values() const;
    // The e-mail link handed to the desktop's mail handler.
    QString mailLink() const;
    // The address of the e-mail link (a build setting); empty hides the row
    // and the link opens nothing.
    void setContactAddress(const QString& address);
    // Opens a link; tests replace it.
    std::function<void(const QUrl&)> openUrl;

    // Controls.
    QTabWidget* pcPreferences = nullptr;
    QWidget* tsGeneral = nullptr;
    QWidget* tsEditor = nullptr;
    QWidget* tsGrid = nullptr;
    QWidget* tsAbout = nullptr;
    QLineEdit* edSqlDirectory = nullptr;
    QPushButton* buSqlDirectory = nullptr;
    QComboBox* cbLineEnding = nullptr;
    QCheckBox* cboxShowObjectInspector = nullptr;
    QCheckBox* cboxRestoreEditors = nullptr;
    QCheckBox* cboxUseSecretStore = nullptr;
    QCheckBox* cboxAutoCompletion = nullptr;
    QCheckBox* cboxScriptContinueOnError = nullptr;
    QPushButton* buFontEditor = nullptr;
    ColourEdit* ceEditorColor = nullptr;
    ColourEdit* ceEditorBackground = nullptr;
    std::array<ColourEdit*, prefs::kTokenClassCount> ceTokens{};       // ceKeywords, ceFunctions, ...
    std::array<QToolButton*, prefs::kTokenClassCount> buTokenBold{};   // buKeywordsBold, ...
    std::array<QToolButton*, prefs::kTokenClassCount> buTokenItalic{}; // buKeywordsItalic, ...
    SqlEditor* sePreview = nullptr;
    SqlLexer* syntax = nullptr;
    QPushButton* buFontGrid = nullptr;
    ColourEdit* ceGridColor = nullptr;
    ColourEdit* ceGridBackground = nullptr;
    QLineEdit* edNullString = nullptr;
    ColourEdit* ceNullStringBackground = nullptr;
    QToolButton* buNullStringBold = nullptr;
    QToolButton* buNullStringItalic = nullptr;
    QLabel* laVersion = nullptr;
    QLabel* laLicence = nullptr;
    QLabel* laLibraries = nullptr;
    QLabel* laEmailCaption = nullptr;
    QLabel* laEmail = nullptr; // Label20
    QGridLayout* aboutGrid = nullptr;
    QPushButton* buSave = nullptr;
    QPushButton* buCancel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildGeneralPage();
    void buildEditorPage();
    void buildGridPage();
    void buildAboutPage();
    ColourEdit* newColourEdit(QWidget* parent, const QString& name, const QString& caption);
    QToolButton* newToggle(QWidget* parent, const QString& name, const QString& text, const QString& caption);
    void setNullStringBackground(const QColor& colour);
    template <typename Fn> void handle(Fn&& fn);

    Tdm& dm_;
    Prompts& prompts_;
};

} // namespace pelmar
