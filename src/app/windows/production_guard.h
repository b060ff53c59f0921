#pragma once
// The guard of production connections: the band that marks a Production
// connection tab and its editors, the question before a statement that
// changes data or structure runs there (and before an UPDATE or DELETE
// without WHERE anywhere), and the refusal of grid edits on a read-only
// connection. Every path that queues a statement asks confirmStatement
// first, once per statement.

#include <QString>

class QWidget;

namespace pelmar
{

class Prompts;
class SessionTab;
class EditorTab;

// The environments of the store's db_environment.
constexpr int kProductionEnvironment = 2;

// True when the statement may be queued on the connection: it is a query, or
// the user said Yes to the question that names the connection. Production
// connections ask before every change ("productionChange"); an UPDATE or
// DELETE without WHERE asks on every connection ("unfilteredWrite").
bool confirmStatement(Prompts& prompts, const QString& connectionName, int environment, const QString& sql);
// The same for a statement of a connection tab (its name and environment).
bool confirmStatement(Prompts& prompts, const SessionTab* session, const QString& sql);

// Puts the "Production" band on top of a connection tab or an editor tab of
// a Production connection; nothing for the other environments.
void markProduction(const SessionTab* session, QWidget* tab);
// The band of a tab, or null (tests and the look-up by users of the tab).
QWidget* productionBand(QWidget* tab);

// False, after telling the user, when the tab's connection is read-only and
// its grid may not be edited.
bool gridEditsAllowed(Prompts& prompts, const SessionTab* session);

} // namespace pelmar
