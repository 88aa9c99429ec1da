// The particle built-ins (types, systems, particles, emitters) and the simple-effect built-ins.
#pragma once

// 60 rows in games with room layers (57 without: the three layer rows are left out), then the
// three effect rows.
void Particle_RegisterBuiltins();
