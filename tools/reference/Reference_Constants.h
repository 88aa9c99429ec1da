// The reference's constants: the kit's lists (Script_Kit_Constants.h) and the event kinds and
// sub-kinds by their names in the generated header, each list with what it is for.
#pragma once

#include <ostream>

namespace reference {

void WriteConstants(std::ostream& out);

}  // namespace reference
