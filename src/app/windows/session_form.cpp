// The connection dialog's controls, their layout and tab order, and the wiring
// of their events to the handlers (session_form_handlers.cpp).
#include "app/windows/session_form.h"

#include "app/dm.h"
#include "platform/db/connection.h"
#include "platform/ssh/ssh_key.h"
#include "platform/ssh/ssh_tunnel.h"
#include "platform/ui/guard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelmar
{

namespace
{

// Password fields show "*" for every character.
const char* const kStarEcho = "QLineEdit { lineedit-password-character: 42; }";

// Object names matter beyond lookup: label() builds its own name from the field's, dropping the
// two-letter prefix, so "edSshHost" gets "laSshHost".
QLineEdit* lineEdit(QWidget* parent, const char* name, const QString& accessible, bool secret = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAccessibleName(accessible);
    // Password echo hides the text, and the style sheet sets the masking character; plain fields
    // keep the default style.
    if (secret) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QString::fromLatin1(kStarEcho));
    }
    return e;
}

// Only the caller decides whether typing is allowed: the session type and provider lists are
// editable, the environment list is not.
QComboBox* comboBox(QWidget* parent, const char* name, const QString& accessible, bool editable)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setAccessibleName(accessible);
    c->setEditable(editable);
    c->setInsertPolicy(QComboBox::NoInsert); // Enter never adds what was typed to the list
    return c;
}

// The caption doubles as the accessible name, so a check box needs no separate label.
QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setAccessibleName(caption);
    return c;
}

// A caption beside its field, right-aligned, named la + the field's name
// without its prefix unless a name is given.
QLabel* label(QWidget* parent, const QString& caption, QWidget* buddy, const char* name = nullptr)
{
    // Without a name, buddy must not be null, since its object name is read. For example, buddy
    // "cbProvider" gives "laProvider". The three labels with given names (laSshPassword, laPort,
    // laDatabase) are the ones kept in members.
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("la") + buddy->objectName().mid(2));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setBuddy(buddy);
    return l;
}

// Built with the group as parent, the form layout installs itself as that group's layout; each
// group box gets one.
QFormLayout* formLayout(QGroupBox* group)
{
    auto* f = new QFormLayout(group);
    f->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    f->setContentsMargins(8, 6, 8, 6);
    f->setVerticalSpacing(5);
    return f;
}

} // namespace

// Order matters here. Session exists, with auto-commit off, before any control is built.
// FormCreate runs under the guard, so its errors reach the prompts instead of escaping the
// constructor. The handlers are connected only after FormCreate, so values it puts into the
// controls do not run them.
TsessionForm::TsessionForm(Tdm& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dm_(dm)
{
    setObjectName(QStringLiteral("sessionForm"));
    Session = std::make_unique<db::Connection>();
    Session->setAutoCommit(false);
    buildControls();
    guarded(dm_.prompts(), [this] { FormCreate(); });
    connectHandlers();
    // finished is emitted on accept, reject or done, so FormClose runs on every way the dialog
    // closes.
    connect(this, &QDialog::finished, this, [this] { FormClose(); });
}

TsessionForm::~TsessionForm()
{
    // The connection is closed before the tunnels are released, since it may be reaching its
    // server through one of them.
    if (Session)
        Session->disconnect();
    tunnels_.clear();
}

// Three group boxes stacked vertically (name and method, SSH, database), a stretch, then the
// button row; the dialog ends with a fixed size.
void TsessionForm::buildControls()
{
    setWindowTitle(QStringLiteral("Add Database Connection"));
    setAccessibleName(windowTitle());
    const ImageList& images = dm_.imListSmall();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(6);

    // Name and method.
    gbConnection = new QGroupBox(QStringLiteral(" Database Connection "), this);
    gbConnection->setObjectName(QStringLiteral("gbConnection"));
    gbConnection->setAccessibleName(QStringLiteral("Database Connection"));
    edSessionName = lineEdit(gbConnection, "edSessionName", QStringLiteral("Connection Name"));
    cbSessionType = comboBox(gbConnection, "cbSessionType", QStringLiteral("Connection Method"), true);
    cbSessionType->addItems({QStringLiteral("Direct Connection"), QStringLiteral("Connection over SSH Tunnel")});
    // Index 0 is the direct connection, so a new dialog starts without the SSH method chosen.
    cbSessionType->setCurrentIndex(0);
    auto* f1 = formLayout(gbConnection);
    f1->addRow(label(gbConnection, QStringLiteral("Connection Name"), edSessionName), edSessionName);
    f1->addRow(label(gbConnection, QStringLiteral("Connection Method"), cbSessionType), cbSessionType);
    outer->addWidget(gbConnection);

    // SSH tunnel.
    gbSsh = new QGroupBox(QStringLiteral(" SSH Parameters "), this);
    gbSsh->setObjectName(QStringLiteral("gbSsh"));
    gbSsh->setAccessibleName(QStringLiteral("SSH Parameters"));
    edSshHost = lineEdit(gbSsh, "edSshHost", QStringLiteral("SSH Hostname"));
    edSshPort = lineEdit(gbSsh, "edSshPort", QStringLiteral("SSH Port"));
    edSshUsername = lineEdit(gbSsh, "edSshUsername", QStringLiteral("SSH Username"));
    edSshPassword = lineEdit(gbSsh, "edSshPassword", QStringLiteral("SSH Password"), true);
    cboxKey = checkBox(gbSsh, "cboxKey", QStringLiteral("Use private key"));
    // The key file field and its browse button share one row widget, so they take a single field
    // cell in the form.
    auto* keyRow = new QWidget(gbSsh);
    keyRow->setObjectName(QStringLiteral("paKey"));
    keyRow->setAccessibleName(QStringLiteral("Private key file"));
    edSshKey = lineEdit(keyRow, "edSshKey", QStringLiteral("Private key file"));
    // The action owns the icon and text; buKey copies them and triggers the action on click, so
    // one handler serves both.
    acLoadKey = new QAction(images.icon(4), QStringLiteral("Load private key..."), this);
    acLoadKey->setObjectName(QStringLiteral("acLoadKey"));
    buKey = new QToolButton(keyRow);
    buKey->setObjectName(QStringLiteral("buKey"));
    buKey->setIcon(acLoadKey->icon());
    buKey->setToolTip(acLoadKey->text());
    buKey->setAccessibleName(QStringLiteral("Browse for the private key file"));
    auto* keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(2);
    keyLayout->addWidget(edSshKey);
    keyLayout->addWidget(buKey);
    // Both start disabled, matching cboxKey, which starts unchecked.
    edSshKey->setEnabled(false);
    buKey->setEnabled(false);
    // An empty listen port shows the placeholder instead of a number.
    edSshListenPort = lineEdit(gbSsh, "edSshListenPort", QStringLiteral("Listen Port"));
    edSshListenPort->setPlaceholderText(QStringLiteral("any free port"));
    laSshPassword = label(gbSsh, QStringLiteral("SSH Password"), edSshPassword, "laSshPassword");
    auto* f2 = formLayout(gbSsh);
    f2->addRow(label(gbSsh, QStringLiteral("SSH Hostname"), edSshHost), edSshHost);
    f2->addRow(label(gbSsh, QStringLiteral("SSH Port"), edSshPort), edSshPort);
    f2->addRow(label(gbSsh, QStringLiteral("SSH Username"), edSshUsername), edSshUsername);
    f2->addRow(laSshPassword, edSshPassword);
    // Rows with an empty label put the check box and the key row in the field column, aligned with
    // the edits above.
    f2->addRow(QString(), cboxKey);
    f2->addRow(QString(), keyRow);
    f2->addRow(label(gbSsh, QStringLiteral("Listen Port"), edSshListenPort), edSshListenPort);
    outer->addWidget(gbSsh);

    // Database.
    gbDatabase = new QGroupBox(QStringLiteral(" Database Parameters "), this);
    gbDatabase->setObjectName(QStringLiteral("gbDatabase"));
    gbDatabase->setAccessibleName(QStringLiteral("Database Parameters"));
    cbProvider = comboBox(gbDatabase, "cbProvider", QStringLiteral("Provider"), true);
    edServer = lineEdit(gbDatabase, "edServer", QStringLiteral("Server"));
    edUser = lineEdit(gbDatabase, "edUser", QStringLiteral("User Name"));
    edPass = lineEdit(gbDatabase, "edPass", QStringLiteral("Password"), true);
    edPort = lineEdit(gbDatabase, "edPort", QStringLiteral("Port"));
    edDatabase = lineEdit(gbDatabase, "edDatabase", QStringLiteral("Database"));
    cbAutoCommit = checkBox(gbDatabase, "cbAutoCommit", QStringLiteral("Auto Commit"));
    cbUseUnicode = checkBox(gbDatabase, "cbUseUnicode", QStringLiteral("Use Unicode"));
    cbDriverProcess = checkBox(gbDatabase, "cbDriverProcess", QStringLiteral("Run the driver in a separate process"));
    // The only option checked by default.
    cbDriverProcess->setChecked(true);
    cbReadOnly = checkBox(gbDatabase, "cbReadOnly", QStringLiteral("Read only"));
    cbEnvironment = comboBox(gbDatabase, "cbEnvironment", QStringLiteral("Environment"), false);
    const char* const environments[] = {"Development", "Testing", "Production"};
    // Each environment carries its index as item data and takes an icon from 5 on: "Production"
    // has data 2 and icon 7.
    for (int i = 0; i < 3; ++i)
        cbEnvironment->addItem(images.icon(5 + i), QString::fromLatin1(environments[i]), i);
    cbEnvironment->setCurrentIndex(0);
    laPort = label(gbDatabase, QStringLiteral("Port"), edPort, "laPort");
    laDatabase = label(gbDatabase, QStringLiteral("Database"), edDatabase, "laDatabase");
    auto* f3 = formLayout(gbDatabase);
    f3->addRow(label(gbDatabase, QStringLiteral("Provider"), cbProvider), cbProvider);
    f3->addRow(label(gbDatabase, QStringLiteral("Server"), edServer), edServer);
    f3->addRow(label(gbDatabase, QStringLiteral("User Name"), edUser), edUser);
    f3->addRow(label(gbDatabase, QStringLiteral("Password"), edPass), edPass);
    f3->addRow(laPort, edPort);
    f3->addRow(laDatabase, edDatabase);
    f3->addRow(QString(), cbAutoCommit);
    f3->addRow(QString(), cbUseUnicode);
    f3->addRow(QString(), cbDriverProcess);
    f3->addRow(QString(), cbReadOnly);
    f3->addRow(label(gbDatabase, QStringLiteral("Environment"), cbEnvironment), cbEnvironment);
    outer->addWidget(gbDatabase);
    outer->addStretch(1);

    // Buttons along the bottom, each running its action.
    auto makeButton = [&](QPushButton*& button, QAction*& action, const char* name, const char* actionName,
                          const QString& caption, int image) {
        action = new QAction(images.icon(image), caption, this);
        action->setObjectName(QString::fromLatin1(actionName));
        button = new QPushButton(action->icon(), caption, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(caption);
        button->setAutoDefault(false); // Enter in a field does not test or save
        // The handler hangs on the action (see connectHandlers), so a click and a direct trigger
        // of the action run the same code.
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    };
    makeButton(buTest, acTest, "buTest", "acTest", QStringLiteral("Test"), 3);
    makeButton(buSave, acSave, "buSave", "acSave", QStringLiteral("Save..."), 2);
    makeButton(buCancel, acCancel, "buCancel", "acCancel", QStringLiteral("Cancel"), 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(buTest);
    buttons->addStretch(1);
    buttons->addWidget(buSave);
    buttons->addWidget(buCancel);
    outer->addLayout(buttons);

    // keyRow is not listed; its two children are, so Tab steps into the key field and its button
    // directly.
    QWidget* order[] = {edSessionName,   cbSessionType, edSshHost,     edSshPort,       edSshUsername, edSshPassword,
                        cboxKey,         edSshKey,      buKey,         edSshListenPort, cbProvider,    edServer,
                        edUser,          edPass,        edPort,        edDatabase,      cbAutoCommit,  cbUseUnicode,
                        cbDriverProcess, cbReadOnly,    cbEnvironment, buTest,          buSave,        buCancel};
    // Chains each widget to the next, 23 links for 24 widgets, ending at Cancel.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // 325 x 591, or larger where the system font needs the room.
    setFixedSize(QSize(325, 591).expandedTo(sizeHint()));
}

// Taking a pointer to member lets each connection name its handler in one line; exceptions from it
// go to guarded with the dm's prompts instead of out of the Qt slot.
void TsessionForm::runGuarded(void (TsessionForm::*handler)())
{
    guarded(dm_.prompts(), [this, handler] { (this->*handler)(); });
}

void TsessionForm::connectHandlers()
{
    // currentTextChanged also fires while the user types in this editable list, and on
    // setCurrentIndex, not only on a pick from the list.
    connect(cbSessionType, &QComboBox::currentTextChanged, this,
            [this] { runGuarded(&TsessionForm::cbSessionTypeChange); });
    connect(cboxKey, &QCheckBox::toggled, this, [this] { runGuarded(&TsessionForm::cboxKeyClick); });
    connect(cbProvider, &QComboBox::currentTextChanged, this, [this] { runGuarded(&TsessionForm::cbProviderChange); });
    // The browse button goes through acLoadKey, so the file choice has one entry point.
    connect(buKey, &QToolButton::clicked, acLoadKey, &QAction::trigger);
    connect(acLoadKey, &QAction::triggered, this, [this] { runGuarded(&TsessionForm::acLoadKeyExecute); });
    connect(acTest, &QAction::triggered, this, [this] { runGuarded(&TsessionForm::acTestExecute); });
    connect(acSave, &QAction::triggered, this, [this] { runGuarded(&TsessionForm::acSaveExecute); });
    connect(acCancel, &QAction::triggered, this, [this] { runGuarded(&TsessionForm::acCancelExecute); });
}

// Escape and the window's close button call reject; routing them to acCancelExecute gives them the
// same path as the Cancel button, which decides how the dialog closes.
void TsessionForm::reject()
{
    acCancelExecute();
}

} // namespace pelmar
