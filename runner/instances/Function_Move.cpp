// The place-based movement built-ins: each reads its arguments and makes one move of
// Instance_PlaceMoves.h on the calling instance. None sets a result.
#include "runner/instances/Function_Move.h"

#include "runner/instances/Instance_PlaceMoves.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {
using namespace qn::builtin;

QN_BUILTIN_HANDLER(F_MoveSnap) { Instance_MoveSnap(self, ReadFloat(args, 0), ReadFloat(args, 1)); }

QN_BUILTIN_HANDLER(F_MoveTowardsPoint) {
    Instance_MoveTowardsPoint(self, ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2));
}

// AGAINST comes from the table row, not from the script: the _solid row instantiates the handler
// with MoveAgainst::Solid and the _all row with MoveAgainst::All, so both share one body and read
// the same arguments.
template <MoveAgainst AGAINST>
QN_BUILTIN_HANDLER(F_MoveContact) {
    Instance_MoveContact(self, ReadFloat(args, 0), ReadFloat(args, 1), AGAINST);
}

template <MoveAgainst AGAINST>
QN_BUILTIN_HANDLER(F_MoveOutside) {
    Instance_MoveOutside(self, ReadFloat(args, 0), ReadFloat(args, 1), AGAINST);
}

template <MoveAgainst AGAINST>
QN_BUILTIN_HANDLER(F_MoveBounce) {
    // Argument 0 is the script's own flag and is read as a bool; it is separate from AGAINST,
    // which the row has fixed.
    Instance_MoveBounce(self, ReadBool(args, 0), AGAINST);
}

QN_BUILTIN_HANDLER(F_MoveWrap) { Instance_MoveWrap(self, ReadBool(args, 0), ReadBool(args, 1), ReadFloat(args, 2)); }

// The number in each row equals the count of arguments its handler reads: F_MoveWrap reads 0, 1
// and 2 and has 3. Keep the two in step when a handler reads one more.
constexpr BuiltinRow MOVE_ROWS[] = {
    Guarded<2, F_MoveSnap>("move_snap"),
    Guarded<3, F_MoveTowardsPoint>("move_towards_point"),
    Guarded<2, F_MoveContact<MoveAgainst::Solid>>("move_contact_solid"),
    Guarded<2, F_MoveContact<MoveAgainst::All>>("move_contact_all"),
    Guarded<2, F_MoveOutside<MoveAgainst::Solid>>("move_outside_solid"),
    Guarded<2, F_MoveOutside<MoveAgainst::All>>("move_outside_all"),
    Guarded<1, F_MoveBounce<MoveAgainst::Solid>>("move_bounce_solid"),
    Guarded<1, F_MoveBounce<MoveAgainst::All>>("move_bounce_all"),
    Guarded<3, F_MoveWrap>("move_wrap"),
};

}  // namespace

void Move_RegisterBuiltins() { RegisterBuiltins(MOVE_ROWS); }
