#include "EditorPictures.h"

#include <algorithm>

namespace
{
// A few threads are enough: the largest strip alone takes about a third of all the decoding, and the
// message thread decodes the background meanwhile.
int decoderThreadCount()
{
    return juce::jlimit (1, 4, juce::SystemStats::getNumCpus() - 1);
}
} // namespace

EditorPictures::EditorPictures() = default;

EditorPictures::~EditorPictures()
{
    // A decode cannot be interrupted: wait for those under way however long they take, so no pool
    // thread outlives the pictures it writes to.
    if (pool != nullptr)
    {
        pool->removeAllJobs (true, -1);
        pool.reset();
    }

    cancelPendingUpdate();
}

juce::int64 EditorPictures::cacheKey (const void* data) noexcept
{
    // The key juce::ImageCache::getFromMemory files embedded pictures under.
    return (juce::int64) (juce::pointer_sized_int)data;
}

juce::Image EditorPictures::decode (const void* data, int size)
{
    ++decodes;
    return juce::ImageFileFormat::loadFrom (data, (size_t)size);
}

void EditorPictures::keep (const void* data, const juce::Image& image)
{
    pictures[data] = image;

    if (image.isValid() && juce::ImageCache::getFromHashCode (cacheKey (data)).isNull())
        juce::ImageCache::addImageToCache (image, cacheKey (data));
}

juce::Image EditorPictures::getNow (const void* data, int size)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (const auto found = pictures.find (data); found != pictures.end())
        return found->second;

    if (decodingStrips.count (data) != 0)
    {
        finishDecoding();
        return pictures[data];
    }

    auto image = juce::ImageCache::getFromHashCode (cacheKey (data));

    if (image.isNull())
        image = decode (data, size);

    keep (data, image);
    return image;
}

void EditorPictures::requestStrips (const void* owner, std::vector<StripRequest> requests)
{
    JUCE_ASSERT_MESSAGE_THREAD

    std::vector<std::pair<const void*, int>> toDecode;

    for (auto& request : requests)
    {
        if (pictures.count (request.data) == 0)
        {
            if (const auto cached = juce::ImageCache::getFromHashCode (cacheKey (request.data)); cached.isValid())
                keep (request.data, cached);
        }

        if (const auto found = pictures.find (request.data); found != pictures.end())
        {
            request.receive (found->second);
            continue;
        }

        receivers.push_back ({ owner, request.data, std::move (request.receive) });

        if (decodingStrips.emplace (request.data, request.size).second)
            toDecode.emplace_back (request.data, request.size);
    }

    startDecodes (std::move (toDecode));
}

void EditorPictures::startDecodes (std::vector<std::pair<const void*, int>> strips)
{
    if (strips.empty())
        return;

    // The longest decode bounds the wait for the whole window: start it first.
    std::stable_sort (strips.begin(), strips.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });

    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (decoderThreadCount());

    for (const auto& [data, size] : strips)
    {
        pool->addJob (
            [this, data = data, size = size]
            {
                auto image = decode (data, size);
                {
                    const juce::ScopedLock lock (decodedLock);
                    decodedOnPool.push_back ({ data, std::move (image) });
                }
                stripDecoded.signal();
                triggerAsyncUpdate();
            });
    }
}

void EditorPictures::handleAsyncUpdate()
{
    std::vector<Decoded> arrived;
    {
        const juce::ScopedLock lock (decodedLock);
        arrived.swap (decodedOnPool);
    }

    for (const auto& [data, image] : arrived)
    {
        decodingStrips.erase (data);
        keep (data, image);

        // Taken out before any is called: a receiver may ask for pictures itself.
        std::vector<Receiver> ready;
        const auto waiting = std::stable_partition (receivers.begin(), receivers.end(),
                                                    [data = data] (const Receiver& r) { return r.data != data; });
        std::move (waiting, receivers.end(), std::back_inserter (ready));
        receivers.erase (waiting, receivers.end());

        for (const auto& receiver : ready)
            receiver.receive (image);
    }

    // Threads are only kept while there is something to decode.
    if (decodingStrips.empty() && pool != nullptr)
        pool.reset();
}

void EditorPictures::forgetReceivers (const void* owner)
{
    JUCE_ASSERT_MESSAGE_THREAD

    receivers.erase (
        std::remove_if (receivers.begin(), receivers.end(), [owner] (const Receiver& r) { return r.owner == owner; }),
        receivers.end());
}

void EditorPictures::finishDecoding()
{
    JUCE_ASSERT_MESSAGE_THREAD

    for (;;)
    {
        handleAsyncUpdate();

        if (decodingStrips.empty())
            break;

        stripDecoded.wait (10);
    }
}
