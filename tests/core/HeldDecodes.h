#pragma once

#include "PictureReader.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A decode hook of the picture decoder for tests: it counts the decodes and holds those
// `holds` names (by their number, from 1) in their decoding thread until released, at the
// latest when this ends. Its state is shared with the hook, so a held decode that wakes
// after the test has moved on touches nothing that is gone.
class HeldDecodes
{
public:
    explicit HeldDecodes(std::function<bool(int)> holds) : state(std::make_shared<State>())
    {
        state->holds = std::move(holds);
        PictureReader::setDecodeHook([state = state] {
            std::unique_lock<std::mutex> lock(state->mutex);
            const int number = ++state->begun;
            state->changed.notify_all();
            if (state->holds(number))
                state->changed.wait(lock, [&state] { return state->released; });
        });
    }
    ~HeldDecodes()
    {
        PictureReader::setDecodeHook(nullptr);
        release();
    }
    HeldDecodes(const HeldDecodes &) = delete;
    HeldDecodes &operator=(const HeldDecodes &) = delete;

    void release()
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->released = true;
        state->changed.notify_all();
    }
    void waitUntilBegun(int count)
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait(lock, [this, count] { return state->begun >= count; });
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->begun;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        int begun = 0;
        bool released = false;
        std::function<bool(int)> holds;
    };
    std::shared_ptr<State> state;
};
