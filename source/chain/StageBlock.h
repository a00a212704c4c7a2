#pragma once

// The view every stage's process takes: the channels of one block, written in
// place. A block has one or two channels.
template <typename Sample>
struct StageBlock
{
    Sample* const* channels = nullptr;
    int numChannels = 0;
    int numSamples = 0;
};
