#pragma once
// TsessionForm, the connection dialog: creates a stored connection (add mode)
// or edits one (edit mode, chosen by Tdm::connection_name when the dialog is
// made). It can test the entered values with a throw-away connection and
// tunnel, and saves them as one section of the connection store.
//
// The dialog is made for one use. Its handlers are public so that tests can
// drive it without showing it modally.

#include "app/windows/session_form_logic.h"

#include <QDialog>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pelmar
{

class Tdm;
class SshTunnel;

namespace db
{
class Connection;
}

class TsessionForm : public QDialog
{
    Q_OBJECT
public:
    explicit TsessionForm(Tdm& dm, QWidget* parent = nullptr);
    ~TsessionForm() override;

    // Handlers.
    void FormCreate();
    void cbSessionTypeChange();
    void cboxKeyClick();
    void cbProviderChange();
    void acLoadKeyExecute();
    void acTestExecute();
    void acSaveExecute();
    void acCancelExecute();
    void FormClose();

    bool editMode() const { return editMode_; }
    // The chosen connection method: the index of the item the (editable)
    // box shows, -1 when its text names none.
    int sessionTypeIndex() const;
    // The values as entered.
    ConnectionProfile fields() const;

    // Escape and closing the window cancel.
    void reject() override;

    QGroupBox* gbConnection = nullptr;
    QLineEdit* edSessionName = nullptr;
    QComboBox* cbSessionType = nullptr;

    QGroupBox* gbSsh = nullptr;
    QLineEdit* edSshHost = nullptr;
    QLineEdit* edSshPort = nullptr;
    QLineEdit* edSshUsername = nullptr;
    QLabel* laSshPassword = nullptr;
    QLineEdit* edSshPassword = nullptr;
    QCheckBox* cboxKey = nullptr;
    QLineEdit* edSshKey = nullptr;
    QToolButton* buKey = nullptr;
    QLineEdit* edSshListenPort = nullptr;

    QGroupBox* gbDatabase = nullptr;
    QComboBox* cbProvider = nullptr;
    QLineEdit* edServer = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edPass = nullptr;
    QLabel* laPort = nullptr;
    QLineEdit* edPort = nullptr;
    QLabel* laDatabase = nullptr;
    QLineEdit* edDatabase = nullptr;
    QCheckBox* cbAutoCommit = nullptr;
    QCheckBox* cbUseUnicode = nullptr;
    QCheckBox* cbDriverProcess = nullptr; // ODBC only
    QCheckBox* cbReadOnly = nullptr;      // the session refuses writes
    QComboBox* cbEnvironment = nullptr;

    QPushButton* buTest = nullptr;
    QPushButton* buSave = nullptr;
    QPushButton* buCancel = nullptr;
    QAction* acTest = nullptr;
    QAction* acSave = nullptr;
    QAction* acCancel = nullptr;
    QAction* acLoadKey = nullptr;

    // The dialog's own connection, used by Test and the provider change.
    std::unique_ptr<db::Connection> Session;

private:
    void buildControls();
    void connectHandlers();
    void runGuarded(void (TsessionForm::*handler)());
    void stopTestTunnel(SshTunnel* tunnel);

    Tdm& dm_;
    bool editMode_ = false;
    // Made by Test; they go with the dialog.
    std::vector<std::unique_ptr<SshTunnel>> tunnels_;
};

} // namespace pelmar
