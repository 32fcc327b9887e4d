#pragma once

#include <JuceHeader.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// The editor's decoded pictures, one copy for the whole process. Every processor instance and every
// open editor holds the store through a juce::SharedResourcePointer, so pictures decoded for the first
// editor stay until the last instance is gone: reopening never decodes again, however long the window
// was closed, and ten instances hold one copy.
//
// Small pictures, and the background the window needs before it can show, decode on the message
// thread when asked for. The large film strips decode on a small pool, largest first, and reach their
// controls on the message thread only once whole, so the window shows while they finish.
//
// Every decoded picture is also put into JUCE's image cache under the key getFromMemory uses, so code
// that asks the cache directly gets the same objects.
class EditorPictures : private juce::AsyncUpdater
{
public:
    EditorPictures();
    ~EditorPictures() override;

    // A picture decoded now on the message thread unless this store already holds it.
    juce::Image getNow (const void* data, int size);

    struct StripRequest
    {
        const void* data;
        int size;
        std::function<void (const juce::Image&)> receive;
    };

    // Hands each strip to its receiver on the message thread: at once when it is already decoded,
    // otherwise as soon as its decode has finished. The decodes start largest first. A receiver is
    // called once, never after forgetReceivers for its owner.
    void requestStrips (const void* owner, std::vector<StripRequest> requests);

    // Drops every receiver of this owner that has not been called yet (its owner is going away).
    void forgetReceivers (const void* owner);

    // Blocks until every strip asked for has been decoded and handed out. Message thread only; for
    // tests and benchmarks that need the state of a window whose pictures have all arrived.
    void finishDecoding();

    // How many pictures this store has decoded since it was made (a reopen should add none).
    int decodesSoFar() const noexcept { return decodes.load(); }

private:
    struct Receiver
    {
        const void* owner;
        const void* data;
        std::function<void (const juce::Image&)> receive;
    };

    struct Decoded
    {
        const void* data;
        juce::Image image;
    };

    static juce::int64 cacheKey (const void* data) noexcept;
    juce::Image decode (const void* data, int size);
    void keep (const void* data, const juce::Image& image);
    void startDecodes (std::vector<std::pair<const void*, int>> strips);
    void handleAsyncUpdate() override;

    // Message thread only.
    std::map<const void*, juce::Image> pictures;
    std::map<const void*, int> decodingStrips;
    std::vector<Receiver> receivers;
    std::unique_ptr<juce::ThreadPool> pool;

    // Handed from the pool to the message thread.
    juce::CriticalSection decodedLock;
    std::vector<Decoded> decodedOnPool;
    juce::WaitableEvent stripDecoded;

    std::atomic<int> decodes{ 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorPictures)
};
