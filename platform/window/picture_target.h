#pragma once

// A window without a display: its frames are read back as pictures, for the
// headless host and for the tests.

#include <cstdint>
#include <vector>

// A picture read back for the host: RGBA8, width * 4 bytes a row, the bottom
// row first (as GL keeps it), in the memory the host gave for it or, if it
// gave none, in memory valid only during the call that hands it over.
struct PresentedPicture {
    const std::uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
    std::uint64_t present = 0;   // the target's presentCount after its Present
};

// The pictures a headless host wants. The host sets `next` before the tick
// whose picture it wants; that Present reads the picture back and hands it
// over before it returns, on the drawing thread. Nothing is read back for a
// Present nobody asked for. With `later`, the picture (into the host's
// memory) may be read on another thread while the next frames are drawn, and
// is handed over at a later Present, still on the drawing thread and in
// order; any other Present hands over every picture before it returns.
struct PictureRequests {
    bool next = false;   // read back the next Present; cleared by it
    // How many of the host's pictures may still be in reading once a Present
    // returns (at most the memory it can give, less one for its own use).
    int later = 0;
    // Memory for the picture, width * height * 4 bytes, which it is read
    // straight into; null from it when the host can take no picture now
    // (nothing is read or handed over then). Without it, the picture is read
    // into the layer's own memory.
    std::uint8_t* (*destination)(void* host) = nullptr;
    void (*receive)(void* host, const PresentedPicture& picture) = nullptr;
    void* host = nullptr;
    // Filled in by the layer when it first reads a picture later: waits
    // until none is in reading and drops those not handed over. The host
    // calls it, on the drawing thread, before the memory it gave goes.
    void (*dropInReading)(void* layer) = nullptr;
    void* layer = nullptr;
};

struct PictureTarget {
    // Without `requests`, every Present copies the finished picture here,
    // RGBA8, rows top-down, width * height * 4 bytes (the buffer is sized
    // once).
    std::vector<std::uint8_t> presentedPixels;
    std::uint64_t presentCount = 0;
    // A host that writes some of the pictures asks for them here instead,
    // and only those are read back.
    PictureRequests* requests = nullptr;
};
