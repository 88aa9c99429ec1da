/* A native library as a game would ship it beside its data file: functions of each call shape the
 * runner supports, start and end functions, a value-signature function, the initialise entry that
 * receives the runner's interface table, and functions that call back into the runner through it. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

/* What the tests read back: how often each function ran and what it was given. */
static int g_threeCalls = 0;
static int g_startCalls = 0;
static int g_endCalls = 0;
static int g_registerCalls = 0;
static int g_registerAllSet = 0;
static uint64_t g_tableSize = 0;
static void* g_table[94];
static char g_text[256];

/* Each argument weighted by its position, so a swapped or dropped argument shows. */
EXPORT double qn_sum16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
                       double a9, double a10, double a11, double a12, double a13, double a14, double a15, double a16) {
    const double a[16] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16};
    double sum = 0;
    for (int i = 0; i < 16; ++i) sum += a[i] * (i + 1);
    return sum;
}

EXPORT double qn_sum5(double a1, double a2, double a3, double a4, double a5) {
    return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5;
}

EXPORT double qn_mix4(const char* a, double b, const char* c, double d) {
    return (double)strlen(a) * 1000 + b * 100 + (double)strlen(c) * 10 + d;
}

EXPORT double qn_three(double a, double b, double c) {
    ++g_threeCalls;
    return a + b + c;
}
EXPORT double qn_three_calls(void) { return g_threeCalls; }

EXPORT const char* qn_greet(const char* name, double times) {
    snprintf(g_text, sizeof g_text, "hello %s x%d", name, (int)times);
    return g_text;
}
EXPORT const char* qn_no_text(void) { return NULL; }

typedef void (*Printf)(const char* format, ...);

/* The start and end functions say so on the runner's console once the table has come. */
EXPORT double qn_start(void) {
    if (g_tableSize != 0) ((Printf)g_table[1])("native start %d\n", g_startCalls + 1);
    return ++g_startCalls;
}
EXPORT double qn_end(void) {
    if (g_tableSize != 0) ((Printf)g_table[1])("native end %d\n", g_endCalls + 1);
    return ++g_endCalls;
}
EXPORT double qn_start_calls(void) { return g_startCalls; }
EXPORT double qn_end_calls(void) { return g_endCalls; }
EXPORT double qn_start_with_argument(double x) { return g_startCalls += (int)x; }

/* A function that takes the runner's values as they are: (result, self, other, count, values). */
struct Value {
    double real;
    uint32_t flags;
    uint32_t kind;
};
EXPORT void qn_value_form(struct Value* result, void* self, void* other, int argc, struct Value* args)
    __asm__("_Z13qn_value_formR6RValueP9CInstanceS2_iPS_");
EXPORT void qn_value_form(struct Value* result, void* self, void* other, int argc, struct Value* args) {
    (void)self, (void)other;
    result->real = argc * 100 + (argc > 0 && args[0].kind == 0 ? args[0].real : 0);
}

EXPORT void qn_RegisterCallbacks(void* post, void* create, void* addReal, void* addString) {
    ++g_registerCalls;
    g_registerAllSet = post != NULL && create != NULL && addReal != NULL && addString != NULL;
}
EXPORT double qn_register_calls(void) { return g_registerAllSet ? g_registerCalls : -g_registerCalls; }

EXPORT void ZKExtensionInitialise(void* const* table, uint64_t size) {
    g_tableSize = size;
    memcpy(g_table, table, sizeof g_table);
}
EXPORT double qn_table_size(void) { return (double)g_tableSize; }

typedef int32_t (*MapCreateWith)(int32_t count, ...);
typedef void (*MapAddString)(int32_t map, const char* key, const char* text);
/* Makes a ds_map through the table, fills it and says so on the runner's console. */
EXPORT double qn_make_map(const char* key, double value) {
    if (g_tableSize == 0) return -2;
    const int32_t map = ((MapCreateWith)g_table[47])(1, key, value, (const char*)NULL);
    ((MapAddString)g_table[49])(map, "from", "native");
    ((Printf)g_table[1])("native map %d made with %s\n", (int)map, key);
    ((Printf)g_table[0])("native debug line %d\n", 7);
    return map;
}

/* The pre-graphics call of options.ini: its argument is kept for the test to read. */
static char g_preGraphicsArgument[256] = "<not called>";
EXPORT double PreGraphicsInitialisation(const char* argument) {
    snprintf(g_preGraphicsArgument, sizeof g_preGraphicsArgument, "%s", argument);
    return 0;
}
EXPORT const char* qn_pregraphics_argument(void) { return g_preGraphicsArgument; }

/* Which build of the library answered (the retry tests ship two). */
EXPORT double qn_mark(void) { return QN_NATIVE_MARK; }
