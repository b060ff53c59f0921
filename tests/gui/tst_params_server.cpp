// Parameters and substitutions against PostgreSQL: values bound with their
// types (an integer, a decimal in the user's locale, NULL) and substitutions
// in statements with and without rows.
#include "run_support.h"

#include "app/windows/param_form.h"
#include "app/worker.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>

using namespace pelmar;
using namespace pelmar::test;

namespace
{

// Answers the parameters dialog with `values` (appended row k gets
// values[k]: type and value; an empty type leaves the row's type, a null
// value unticks the row) and presses Execute.
void answerParams(QObject* owner, QList<QPair<QString, QVariant>> values)
{
    // The timer belongs to `owner`, so it outlives this call. It polls every 10 ms because it has
    // to act while the caller is blocked inside the modal dialog that the run key opens.
    auto* timer = new QTimer(owner);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(10);
    // `values` and the shared clock are captured by copy, so the lambda stays valid after
    // answerParams has returned.
    QObject::connect(timer, &QTimer::timeout, [timer, values, started] {
        auto* d = qobject_cast<TparamForm*>(QApplication::activeModalWidget());
        // No parameters dialog is up yet, so polling goes on. After 10 s the timer stops for good,
        // so a statement that never asks leaves no timer running into later steps.
        if (!d || !d->isVisible()) {
            if (started->elapsed() > 10000)
                timer->stop();
            return;
        }
        // The timer stops before acting, so a later tick cannot answer this dialog again or answer
        // a dialog meant for another answerParams call.
        timer->stop();
        // Rows past the end of `values` keep their defaults, and entries past rowCount are
        // ignored. For example, {{"", table}} on a one-row dialog sets only that row's value.
        for (int k = 0; k < values.size() && k < d->rowCount(); ++k) {
            if (!values[k].first.isEmpty())
                d->setCell(k, TparamForm::tcType, values[k].first);
            // A null QVariant unticks the row instead of writing a value. The first test then
            // expects `:s::text is null` to be true.
            if (values[k].second.isNull())
                d->setCell(k, TparamForm::tcActive, false);
            else
                d->setCell(k, TparamForm::tcValue, values[k].second);
        }
        // OK ends the modal loop, which lets `run` return in the caller.
        d->buOK->click();
    });
    timer->start();
}

// Polls every 5 ms, for at most 10 s, until the session's worker is idle and has no work queued
// for `tab`. Only then does it run. A null worker skips the wait.
bool runIdle(Tmain& main, EditorTab* tab, const QString& sql)
{
    TWorker* worker = main.dm().GetTabWorker(main.activeSessionTab());
    QElapsedTimer t;
    t.start();
    while (worker && (worker->busy() || worker->hasWorkFor(tab)) && t.elapsed() < 10000)
        QTest::qWait(5);
    return run(tab, sql);
}

} // namespace

class ParamsServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void typedValuesAndSubstitutionsOnPostgreSQL();

private:
    // A plain member, so every answerParams timer lives until the test object goes, not just one
    // test function.
    QObject owner;
    std::unique_ptr<Harness> h;
    std::unique_ptr<TestMain> main;
};

void ParamsServerTest::cleanup()
{
    // Also after a failed check: tabs are closed before the window goes.
    if (main) {
        h->prompts.setDefaultAnswer("saveChanges", Answer::No);
        main->FormClose();
        QVERIFY(h->prompts.unexpected().isEmpty());
    }
    main.reset();
    h.reset();
}

void ParamsServerTest::initTestCase()
{
    if (serverEnv("PELMAR_PG_PORT").isEmpty())
        QFAIL("PELMAR_PG_PORT is not set: run the tests through scripts/test, which starts PostgreSQL");
}

void ParamsServerTest::typedValuesAndSubstitutionsOnPostgreSQL()
{
    // Under the French locale the comma is the decimal separator, so "1,25" reads as 1.25 only if
    // the value is parsed in the user's locale. Restore puts the old default back even when a
    // check returns early.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    struct Restore {
        QLocale l;
        ~Restore() { QLocale::setDefault(l); }
    } restore{before};

    // Built after the locale switch, so the window and its dialogs are made under the French
    // default.
    h = std::make_unique<Harness>();
    main = std::make_unique<TestMain>(*h->dm);
    tiOpenOf(*main)->stop();
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    tiOpenOf(*main)->stop();
    storeConnection(*h->dm, "pg", postgresConnection());
    QVERIFY(openConnection(*main, "pg"));
    EditorTab* tab = activeEditor(*main);

    // Appended rows follow the statement's order i, d, s: i gets Integer 41, d gets Decimal 1,25,
    // and s is unticked.
    answerParams(&owner, {{"Integer", "41"}, {"Decimal", "1,25"}, {"", QVariant()}});
    QVERIFY(
        runIdle(*main, tab, "select :i + 1 as i, pg_typeof(:i)::text as ti, :d * 2 as d, :s::text is null as s_null"));
    QVERIFY2(!lastStatus(tab).error, qPrintable(lastStatus(tab).message));
    QCOMPARE(cell(tab, 0, 0), QString("42"));
    QCOMPARE(cell(tab, 0, 1), QString("integer"));
    // The decimal may come back in either form: 1.25 × 2 read as the number 2.5, or shown with the
    // French comma as "2,5".
    QCOMPARE(cell(tab, 0, 2).toDouble() == 2.5 || cell(tab, 0, 2) == QString("2,5"), true);
    QCOMPARE(cell(tab, 0, 3), QString("True"));

    // The process id in the name keeps runs against the same server apart.
    const QString table = QString("pelmar_params_%1").arg(QCoreApplication::applicationPid());
    answerParams(&owner, {{"", table}});
    QVERIFY(runIdle(*main, tab, "create temporary table &t (a integer, b text)"));
    QVERIFY2(!lastStatus(tab).error, qPrintable(lastStatus(tab).message));
    // Rows a, b, t. The apostrophe in b's value would break the SQL text if it were pasted in, so
    // a clean insert shows :b was bound, not substituted.
    answerParams(&owner, {{"Integer", "7"}, {"", "it's"}, {"", table}});
    QVERIFY(runIdle(*main, tab, "insert into &t values (:a, :b)"));
    QVERIFY2(!lastStatus(tab).error, qPrintable(lastStatus(tab).message));
    // Each run asks again, so the table name is supplied once more.
    answerParams(&owner, {{"", table}});
    QVERIFY(runIdle(*main, tab, "select a, b from &t"));
    QCOMPARE(cell(tab, 0, 0), QString("7"));
    QCOMPARE(cell(tab, 0, 1), QString("it's"));
}

QTEST_MAIN(ParamsServerTest)
#include "tst_params_server.moc"
