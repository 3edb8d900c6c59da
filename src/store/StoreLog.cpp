/*
 * Routes every store message through terminal::printLine to stdout.
 */
#include "store/StoreLog.h"

#include "model/TerminalText.h"

namespace storelog {

void line(const QString& text)
{
    terminal::printLine(stdout, text);
}

} // namespace storelog
