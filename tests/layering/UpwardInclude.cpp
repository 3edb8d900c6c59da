// Must not compile: the history store sits below the application model, so
// its library does not see the model's headers. The layering test builds this
// file and expects the build to fail.
#include "app/AppViewModel.h"
