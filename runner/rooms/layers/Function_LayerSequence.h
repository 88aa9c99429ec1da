// The layer_sequence_* built-ins: sequence elements on the target room's layers and the playback
// state of the instance each one plays while its room is current.
#pragma once

void LayerSequence_RegisterBuiltins();
