#pragma once

#include <atomic>

// Tells the audio thread whether parameter values it read belong together. Replacing the whole state (a
// restore, a preset load) writes the parameters one after the other and tells the host of each in between,
// so a block that starts half-way would see some new values beside old ones. Writers mark the replacement
// for its duration; a reader keeps what it read only when no replacement ran meanwhile, and otherwise
// reads again at its next block. Nobody waits.
class ReplacementSequence
{
public:
    // Any thread but the audio thread: marks a replacement for the scope's lifetime.
    class Scope
    {
    public:
        explicit Scope(ReplacementSequence& owner) : sequence(owner)
        {
            sequence.underWay.fetch_add(1);
            sequence.generation.fetch_add(1);
        }
        ~Scope()
        {
            sequence.generation.fetch_add(1);
            sequence.underWay.fetch_sub(1);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ReplacementSequence& sequence;
    };

    // Audio thread: taken before reading the values, given back to settledSince after.
    unsigned ticket() const { return generation.load(); }
    bool settledSince(unsigned readTicket) const { return underWay.load() == 0 && generation.load() == readTicket; }

private:
    std::atomic<int> underWay{0};
    std::atomic<unsigned> generation{0};
};
