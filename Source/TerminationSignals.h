#pragma once

// The Standalone quits cleanly on SIGINT through the framework's handler: its instance is deleted and
// removes its model folder. SIGTERM and SIGHUP end a program just as often (a session manager, a closed
// terminal), and without this they end it on the spot.
class TerminationSignals
{
public:
    // In the Standalone, lets SIGTERM and SIGHUP take the framework's SIGINT way out, unless they are
    // ignored. Does nothing inside a host, whose signals are its own. Call on the message thread.
    static void quitOnTerminationAsOnInterrupt();
};
