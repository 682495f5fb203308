// The record through which the generic services reach the backend in force;
// empty until PlatformInit fills it.
#include "platform/term/backend.h"

BackendOps backendOps{};
