/*
 * Keeps the installed SIGINT handler in an atomic, then points SIGTERM and SIGHUP at a function
 * that calls it with SIGINT. A custom SIGINT handler must already be installed, or the call
 * changes nothing. Once the atomic is set, later calls return at once.
 */
#include "TerminationSignals.h"

#include <JuceHeader.h>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <atomic>
#include <csignal>

namespace
{
using SignalHandler = void (*) (int);

std::atomic<SignalHandler> interruptHandler{ nullptr };

void forwardAsInterrupt (int)
{
    if (auto handler = interruptHandler.load())
        handler (SIGINT);
}
} // namespace
#endif

void TerminationSignals::quitOnTerminationAsOnInterrupt()
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    if (! juce::JUCEApplicationBase::isStandaloneApp() || interruptHandler.load() != nullptr)
        return;

    struct sigaction interrupt
    {
    };

    if (::sigaction (SIGINT, nullptr, &interrupt) != 0 || (interrupt.sa_flags & SA_SIGINFO) != 0 ||
        interrupt.sa_handler == SIG_DFL || interrupt.sa_handler == SIG_IGN)
        return;

    // Stored before the forwarding handlers are installed, so a signal arriving straight
    // afterwards already finds a handler to call.
    interruptHandler = interrupt.sa_handler;

    struct sigaction forward
    {
    };
    forward.sa_handler = forwardAsInterrupt;
    sigemptyset (&forward.sa_mask);

    for (const auto signal : { SIGTERM, SIGHUP })
    {
        struct sigaction current
        {
        };

        if (::sigaction (signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction (signal, &forward, nullptr);
    }
#endif
}
