// The step of a run that is taking memory and what it was found to need, for the line with which
// a run ends when an allocation fails.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel {

// Names the step of the run from its making to the end of its scope, where the step it was
// made in is named again. `name` is a text that lives as long as the program (a literal); `round`
// above 0 is said before it; `need` (bytes, 0 when not known) is what the step was found to
// need. Steps nest up to eight deep; deeper ones are not named. Made and ended on the thread
// that runs the program.
class memory_step {
  public:
    explicit memory_step(const char* name, int32_t round = 0, double need = 0);
    ~memory_step();
    memory_step(const memory_step&) = delete;
    memory_step& operator=(const memory_step&) = delete;
    // What the step was found to need, once it is counted.
    void need(double bytes);

  private:
    int exceptions_;  // exceptions in flight when the step began
    bool named_ = false;
};

// What the innermost step running was found to need (a memory check that passed), in bytes.
void note_memory_need(double bytes);

// "out of memory: an allocation failed", then the innermost step named and its need when known:
// " in round 2: the factorisation", "; it needs 512 MB": the step that the exception being
// handled left, else the step running. Allocates only a short text.
std::string allocation_failure_line();

// Forgets the step that an exception left, once the failure has been handled and the run goes
// on: a later failure is then said in the step running.
void forget_failed_memory_step();

// Forgets every step (tests).
void reset_memory_steps();

}  // namespace quarnel
