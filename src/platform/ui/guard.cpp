/*
 * Shows a handler's error through Prompts; if showing it throws too, the message goes to qWarning,
 * so nothing escapes.
 */
#include "platform/ui/guard.h"

namespace pelmar
{

void showHandlerError(Prompts& prompts, const QString& message)
{
    try {
        prompts.message(QStringLiteral("error"), message, MessageKind::Error);
    } catch (...) {
        qWarning("Error while showing an error: %s", qPrintable(message));
    }
}

} // namespace pelmar
