/*
 * Decides whether a statement may be queued, and marks the tabs of Production connections.
 * confirmStatement rates the statement's risk. A write with no filter asks on any connection, and
 * names Production where it applies. A change on a Production connection asks otherwise, and
 * anything else passes without a question. markProduction adds a named label band once per tab,
 * which productionBand finds again by that object name. gridEditsAllowed refuses grid edits on a
 * read-only session and says why.
 */
#include "app/windows/production_guard.h"

#include "app/windows/session_tab.h"
#include "core/statement_risk.h"
#include "platform/ui/prompts.h"

#include <QBoxLayout>
#include <QLabel>

namespace pelmar
{

namespace
{

const char* const kBandName = "laProduction";

// The start of the statement as the question shows it.
QString excerpt(const QString& sql)
{
    // simplified() collapses runs of whitespace and line breaks, so the excerpt reads as one line;
    // a 250-character statement shows its first 200 characters plus "...".
    QString s = sql.simplified();
    if (s.size() > 200)
        s = s.left(200) + QStringLiteral("...");
    return s;
}

} // namespace

bool confirmStatement(Prompts& prompts, const QString& connectionName, int environment, const QString& sql)
{
    const StatementRisk risk = assessStatement(sql);
    const bool production = environment == kProductionEnvironment;
    // The unfiltered test comes first, so a Production UPDATE without WHERE gets only the
    // "unfilteredWrite" question, not both.
    if (risk.unfilteredWrite) {
        const QString text = QStringLiteral("This %1 has no WHERE clause and changes every row of its table on the "
                                            "%2connection \"%3\".\n\n%4\n\nRun it anyway?")
                                 .arg(risk.keyword, production ? QStringLiteral("Production ") : QString(),
                                      connectionName, excerpt(sql));
        // Only a Yes lets the statement run; any other answer blocks it.
        return prompts.question(QStringLiteral("unfilteredWrite"), text) == Answer::Yes;
    }
    if (production && risk.changes) {
        const QString text = QStringLiteral("\"%1\" is a Production connection, and this statement changes data or "
                                            "structure:\n\n%2\n\nRun it on \"%1\"?")
                                 .arg(connectionName, excerpt(sql));
        return prompts.question(QStringLiteral("productionChange"), text) == Answer::Yes;
    }
    // A query, or a change on a connection that is not Production, passes without a question.
    return true;
}

bool confirmStatement(Prompts& prompts, const SessionTab* session, const QString& sql)
{
    // A null session has nothing to guard and passes.
    if (!session)
        return true;
    return confirmStatement(prompts, session->connectionName, session->environment, sql);
}

void markProduction(const SessionTab* session, QWidget* tab)
{
    // Checking for an existing band keeps a second call from adding a second band.
    if (!session || !tab || session->environment != kProductionEnvironment || productionBand(tab))
        return;
    // A tab whose layout is not a QBoxLayout is left unmarked.
    auto* box = qobject_cast<QBoxLayout*>(tab->layout());
    if (!box)
        return;
    auto* band = new QLabel(QStringLiteral("Production"), tab);
    band->setObjectName(QString::fromLatin1(kBandName));
    band->setAccessibleName(QStringLiteral("Production connection"));
    band->setAlignment(Qt::AlignCenter);
    band->setAutoFillBackground(true);
    band->setStyleSheet(QStringLiteral("QLabel { background: #c62828; color: white; font-weight: bold; "
                                       "padding: 2px; }"));
    band->setToolTip(QStringLiteral("\"%1\" is a Production connection").arg(session->connectionName));
    // The connection tab lays its browser and editors out side by side:
    // the band goes above both.
    box->setDirection(QBoxLayout::TopToBottom);
    // Index 0 puts the band first, which is the top once the direction is TopToBottom.
    box->insertWidget(0, band);
}

QWidget* productionBand(QWidget* tab)
{
    // Only direct children are searched, so a band on a nested widget is not found.
    return tab ? tab->findChild<QLabel*>(QString::fromLatin1(kBandName), Qt::FindDirectChildrenOnly) : nullptr;
}

bool gridEditsAllowed(Prompts& prompts, const SessionTab* session)
{
    // A null session allows edits without a message.
    if (!session || !session->readOnly)
        return true;
    prompts.message(QStringLiteral("readOnlyConnection"),
                    QStringLiteral("\"%1\" is a read-only connection: its results can not be edited.")
                        .arg(session->connectionName));
    return false;
}

} // namespace pelmar
