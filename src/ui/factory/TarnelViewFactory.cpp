#include "ui/factory/TarnelViewFactory.h"
