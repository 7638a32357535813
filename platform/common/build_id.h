#pragma once

// The build id: one value compiled into the program and into each of its
// modules (build_id.cpp is a source of each, never of a library they share),
// so that the program can tell a module of its own build from one of
// another, as an upgrade half done or an older program leaves beside it.

extern "C" const char DominoesBuildId[];

// The name a module exports its id under.
constexpr const char* BuildIdSymbol = "DominoesBuildId";
