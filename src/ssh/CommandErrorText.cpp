#include "ssh/CommandErrorText.h"

QString commandErrorDescription(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}
