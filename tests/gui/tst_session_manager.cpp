// The connection manager driven headless: the tree of groups and
// connections, Connect by button, key and double click, the popup menu,
// Delete, and the round trip through the edit dialog from the main window.
#include "gui_harness.h"
#include "session_test_support.h"

#include "app/windows/session_form.h"
#include "app/windows/session_manager.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// The tree as text: "group: child, child" per group, in screen order.
QStringList treeText(const TsessionManager& m)
{
    QStringList lines;
    for (int i = 0; i < m.tvSessions->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* g = m.tvSessions->topLevelItem(i);
        QStringList children;
        for (int j = 0; j < g->childCount(); ++j)
            children << g->child(j)->text(0);
        lines << g->text(0) + ": " + children.join(", ");
    }
    return lines;
}

QTreeWidgetItem* node(const TsessionManager& m, const QString& text)
{
    const auto found = m.tvSessions->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

QPoint centreOf(const TsessionManager& m, QTreeWidgetItem* item)
{
    return m.tvSessions->visualItemRect(item).center();
}

// A right click as the user makes it: the press, then the menu request.
void rightClick(TsessionManager& m, const QPoint& pos)
{
    QWidget* viewport = m.tvSessions->viewport();
    QTest::mousePress(viewport, Qt::RightButton, {}, pos);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, pos);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
}

// A double click as the window system delivers it: a click, then the
// second press as a double-click event.
void doubleClick(TsessionManager& m, const QPoint& pos)
{
    QWidget* viewport = m.tvSessions->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pos);
}

// A manager on screen over a few stored connections.
struct ShownManager : StoreFixture {
    std::unique_ptr<TsessionManager> m;
    explicit ShownManager(const QList<QPair<QString, QString>>& connections)
    {
        for (const auto& [name, provider] : connections)
            storeConnection(*dm, name, provider);
        m = std::make_unique<TsessionManager>(*dm);
        m->show();
        if (!QTest::qWaitForWindowExposed(m.get()))
            qWarning("manager not exposed");
    }
};

const QList<QPair<QString, QString>> kThree = {{"sales", "PostgreSQL"}, {"crm", "MySQL"}, {"audit", "PostgreSQL"}};

} // namespace

class SessionManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void groupsByProviderSortedAtEveryLevel();
    void emptyStoreShowsNothingAndConnectDoesNothing();
    void connectButtonEnterAndEscape();
    void doubleClickConnectsOnlyOnAConnection();
    void rightClickSelectsAndShowsTheMenuOnlyOnAConnection();
    void deleteAsksOnceAndRemovesOnlyThatConnection();
    void editFromTheManagerSavesAndShowsTheManagerAgain();
};

void SessionManagerTest::groupsByProviderSortedAtEveryLevel()
{
    StoreFixture h;
    // File order matters: the group keeps the text of its first connection.
    storeConnection(*h.dm, "zeta", "PostgreSQL", 2);
    storeConnection(*h.dm, "beta", "MySQL", 1);
    storeConnection(*h.dm, "Alpha", "postgresql", 0);
    storeConnection(*h.dm, "gamma", "POSTGRESQL", -1);
    // A connection named like a provider is never taken for its group.
    storeConnection(*h.dm, "PostgreSQL", "MySQL");
    storeConnection(*h.dm, "mysql", "SQLite");
    storeConnection(*h.dm, "loose", "");

    TsessionManager m(*h.dm);
    QCOMPARE(m.windowTitle(), QString("Database Connection Manager"));
    m.show();
    QCOMPARE(treeText(m),
             (QStringList{": loose", "MySQL: beta, PostgreSQL", "PostgreSQL: Alpha, gamma, zeta", "SQLite: mysql"}));

    // Groups carry the group picture, connections their environment's.
    const auto key = [](const QIcon& icon) { return icon.pixmap(24, 24).toImage(); };
    QCOMPARE(key(m.tvSessions->topLevelItem(1)->icon(0)), key(m.imEnv.icon(3)));
    QCOMPARE(key(node(m, "zeta")->icon(0)), key(m.imEnv.icon(2)));
    QCOMPARE(key(node(m, "beta")->icon(0)), key(m.imEnv.icon(1)));
    QCOMPARE(key(node(m, "Alpha")->icon(0)), key(m.imEnv.icon(0)));
    QVERIFY(node(m, "gamma")->icon(0).isNull());
    QVERIFY(m.tvSessions->topLevelItem(2)->isExpanded());

    // The first group is selected; the tree is rebuilt at every showing.
    QCOMPARE(m.selectedNode(), m.tvSessions->topLevelItem(0));
    m.hide();
    h.dm->GetSessionIniFile()->EraseSection("zeta");
    storeConnection(*h.dm, "delta", "Oracle");
    m.show();
    // "Alpha" is now the first of its group in the file: its spelling names the group.
    QCOMPARE(treeText(m), (QStringList{": loose", "MySQL: beta, PostgreSQL", "Oracle: delta",
                                       "postgresql: Alpha, gamma", "SQLite: mysql"}));
}

void SessionManagerTest::emptyStoreShowsNothingAndConnectDoesNothing()
{
    StoreFixture h;
    TsessionManager m(*h.dm);
    m.show();
    QCOMPARE(m.tvSessions->topLevelItemCount(), 0);
    QVERIFY(!m.selectedNode());
    m.buConnect->click();
    QVERIFY(m.isVisible());
    QVERIFY(h.dm->new_session.isEmpty());
}

void SessionManagerTest::connectButtonEnterAndEscape()
{
    ShownManager s(kThree);
    TsessionManager& m = *s.m;
    // Connect on a group does nothing.
    QVERIFY(TsessionManager::isGroup(m.selectedNode()));
    m.tvSessions->setFocus();
    QTest::keyClick(m.tvSessions, Qt::Key_Return);
    QVERIFY(m.isVisible());
    QVERIFY(s.dm->new_session.isEmpty());

    // Enter on a connection connects.
    m.tvSessions->setCurrentItem(node(m, "audit"));
    QTest::keyClick(m.tvSessions, Qt::Key_Return);
    QVERIFY(m.isHidden());
    QCOMPARE(m.result(), int(QDialog::Accepted));
    QCOMPARE(s.dm->new_session, QString("audit"));
    QVERIFY(s.dm->connection_name.isEmpty());

    // The button does the same; Escape closes and chooses nothing.
    s.dm->new_session.clear();
    m.show();
    m.tvSessions->setCurrentItem(node(m, "crm"));
    m.buConnect->click();
    QCOMPARE(s.dm->new_session, QString("crm"));
    s.dm->new_session.clear();
    m.show();
    m.tvSessions->setCurrentItem(node(m, "crm"));
    QTest::keyClick(m.tvSessions, Qt::Key_Escape);
    QVERIFY(m.isHidden());
    QCOMPARE(m.result(), int(QDialog::Rejected));
    QVERIFY(s.dm->new_session.isEmpty());
    QVERIFY(s.dm->connection_name.isEmpty());
}

void SessionManagerTest::doubleClickConnectsOnlyOnAConnection()
{
    ShownManager s(kThree);
    TsessionManager& m = *s.m;
    doubleClick(m, centreOf(m, node(m, "PostgreSQL")));
    QVERIFY(m.isVisible());
    QVERIFY(s.dm->new_session.isEmpty());

    QVERIFY(!node(m, "PostgreSQL")->isExpanded()); // it folded the group, as a double click does
    m.tvSessions->expandAll();
    doubleClick(m, centreOf(m, node(m, "sales")));
    QVERIFY(m.isHidden());
    QCOMPARE(m.result(), int(QDialog::Accepted));
    QCOMPARE(s.dm->new_session, QString("sales"));
}

void SessionManagerTest::rightClickSelectsAndShowsTheMenuOnlyOnAConnection()
{
    ShownManager s(kThree);
    TsessionManager& m = *s.m;
    QStringList shown;
    s.prompts.onMenu("pmSession", [&](QMenu& menu) {
        QStringList items;
        for (QAction* a : menu.actions())
            items << (a->isSeparator() ? QString("-") : a->text());
        shown << items.join("|");
    });

    rightClick(m, centreOf(m, node(m, "sales")));
    QCOMPARE(m.selectedNode(), node(m, "sales"));
    QCOMPARE(shown, QStringList{"Connect|-|Edit...|Delete"});

    rightClick(m, centreOf(m, node(m, "MySQL")));
    QCOMPARE(m.selectedNode(), node(m, "MySQL"));
    QCOMPARE(shown.size(), 1); // no menu on a group

    m.tvSessions->setCurrentItem(node(m, "crm"));
    rightClick(m, QPoint(10, m.tvSessions->viewport()->height() - 5)); // below the last node
    QVERIFY(!m.selectedNode());
    QCOMPARE(shown.size(), 1); // nor on empty space

    // The menu's Edit leaves the name for the edit dialog.
    rightClick(m, centreOf(m, node(m, "crm")));
    QCOMPARE(shown.size(), 2);
    m.acEditSession->trigger();
    QVERIFY(m.isHidden());
    QCOMPARE(m.result(), int(QDialog::Accepted));
    QCOMPARE(s.dm->connection_name, QString("crm"));
    QVERIFY(s.dm->new_session.isEmpty());
}

void SessionManagerTest::deleteAsksOnceAndRemovesOnlyThatConnection()
{
    ShownManager s({{"sales", "PostgreSQL"}, {"crm", "MySQL"}, {"audit", "PostgreSQL"}, {"ledger", "MySQL"}});
    TsessionManager& m = *s.m;
    const QStringList before = s.dm->GetSessionIniFile()->ReadSections();

    m.tvSessions->setCurrentItem(node(m, "crm"));
    s.prompts.expect("deleteSession", Answer::No);
    m.acDeleteSession->trigger();
    QCOMPARE(s.prompts.asked().last().text, QString("Are you sure you want to delete database connection \"crm\"?"));
    QCOMPARE(s.dm->GetSessionIniFile()->ReadSections(), before);
    QVERIFY(node(m, "crm"));

    s.prompts.expect("deleteSession", Answer::Yes);
    m.acDeleteSession->trigger();
    QCOMPARE(s.prompts.count("deleteSession"), 2); // once per Delete
    QCOMPARE(s.dm->GetSessionIniFile()->ReadSections(), (QStringList{"sales", "audit", "ledger"}));
    QCOMPARE(treeText(m), (QStringList{"MySQL: ledger", "PostgreSQL: audit, sales"}));
    QVERIFY(m.isVisible());

    // A group left empty stays until the next showing.
    m.tvSessions->setCurrentItem(node(m, "ledger"));
    s.prompts.expect("deleteSession", Answer::Yes);
    m.acDeleteSession->trigger();
    QCOMPARE(treeText(m), (QStringList{"MySQL: ", "PostgreSQL: audit, sales"}));
    m.hide();
    m.show();
    QCOMPARE(treeText(m), (QStringList{"PostgreSQL: audit, sales"}));
    QVERIFY(s.prompts.unexpected().isEmpty());
}

void SessionManagerTest::editFromTheManagerSavesAndShowsTheManagerAgain()
{
    StoreFixture h;
    storeConnection(*h.dm, "reports", "MySQL");
    h.dm->GetSessionIniFile()->WriteString("reports", "db_server", "old-host");
    auto main = h.makeMain<Tmain>();

    ModalScript script;
    QStringList seen;
    script
        .then<TsessionManager>([&](TsessionManager& m) {
            seen << treeText(m).join(";");
            m.tvSessions->setCurrentItem(node(m, "reports"));
            m.acEditSession->trigger();
        })
        .then<TsessionForm>([&](TsessionForm& form) {
            seen << form.windowTitle() + ":" + form.edSessionName->text() + ":" + form.edServer->text();
            form.edServer->setText("new-host");
            h.prompts.expect("overwrite", Answer::Yes);
            h.prompts.expect("saved");
            form.buSave->click();
        })
        .then<TsessionManager>([&](TsessionManager& m) {
            seen << treeText(m).join(";");
            m.buCancel->click();
        });
    script.start();
    main->show(); // with a stored connection the manager opens by itself
    QTRY_VERIFY2_WITH_TIMEOUT(script.finished(), qPrintable(script.problem()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);

    QCOMPARE(seen, (QStringList{"MySQL: reports", "Edit Database Connection:reports:old-host", "MySQL: reports"}));
    QCOMPARE(h.dm->GetSessionIniFile()->ReadString("reports", "db_server", ""), QString("new-host"));
    QVERIFY(h.dm->connection_name.isEmpty());
    QVERIFY(h.dm->new_session.isEmpty());
    QCOMPARE(pcSessionsOf(*main)->count(), 0);
    QVERIFY(h.prompts.unexpected().isEmpty());
    // One manager for the window, reused.
    QCOMPARE(main->findChildren<TsessionManager*>().size(), 1);
}

QTEST_MAIN(SessionManagerTest)
#include "tst_session_manager.moc"
