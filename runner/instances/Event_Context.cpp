#include "runner/instances/Event_Context.h"

EventContext CurrentEventContext;
