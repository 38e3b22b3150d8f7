// A library whose only content is a fork handler that does nothing, as
// many a library a host loads registers.
#include <pthread.h>

namespace {

void nothing() {}

struct Registration {
    Registration() { ::pthread_atfork(nothing, nothing, nothing); }
};

const Registration g_registration;

} // namespace
