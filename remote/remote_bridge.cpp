/*
 * Carries requests from server threads to the main thread, and events from the player to watchers,
 * all under one mutex. Each request lives in a shared Pending that goes from Waiting to Taken to
 * Done, or to Abandoned when its caller gives up. call waits on done_ for these steps, and serve,
 * run by the main loop, moves them on. Events sit in a deque numbered from firstEventNumber_, and
 * waitForEvents waits on eventsArrived_ for new ones.
 */
#include "remote/remote_bridge.h"

RemoteResult RemoteBridge::call(RemoteRequest request, std::chrono::milliseconds patience)
{
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    std::unique_lock lock(mutex_);
    if (stopping_)
        return {RemoteReply::error(kBusy, "the player is stopping"), {}};
    if (queue_.size() >= maxWaiting_)
        return {RemoteReply::error(kBusy, "too many requests waiting"), {}};
    queue_.push_back(pending);
    // Only the wait to be taken is bounded by patience; once taken, the caller waits for Done
    // however long the run lasts.
    const bool taken = done_.wait_for(lock, patience, [&] {
        return stopping_ || pending->stage != Pending::Stage::Waiting;
    });
    if (!taken || (stopping_ && pending->stage == Pending::Stage::Waiting)) {
        // Left in the queue, an abandoned request is dropped by the next serve instead of being
        // run.
        pending->stage = Pending::Stage::Abandoned;
        return {RemoteReply::error(kBusy, "the player is busy"), {}};
    }
    done_.wait(lock, [&] { return pending->stage == Pending::Stage::Done; });
    return std::move(pending->result);
}

void RemoteBridge::serve(const std::function<bool(RemoteRequest::Kind)>& accepts,
                         const std::function<RemoteResult(const RemoteRequest&)>& run)
{
    std::vector<std::shared_ptr<Pending>> taken;
    {
        std::lock_guard lock(mutex_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            Pending& pending = **it;
            if (pending.stage == Pending::Stage::Abandoned) {
                it = queue_.erase(it);
            } else if (accepts(pending.request.kind)) {
                pending.stage = Pending::Stage::Taken;
                taken.push_back(*it);
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
        // Wakes the callers just taken, so that they leave their timed wait and none of them times
        // out while its request runs.
        if (!taken.empty())
            done_.notify_all();
    }
    // Runs outside the lock, so that callers, publish and waitForEvents are not held up meanwhile.
    for (const std::shared_ptr<Pending>& pending : taken) {
        RemoteResult result = run(pending->request);
        std::lock_guard lock(mutex_);
        pending->result = std::move(result);
        pending->stage = Pending::Stage::Done;
        done_.notify_all();
    }
}

bool RemoteBridge::waiting(RemoteRequest::Kind kind) const
{
    std::lock_guard lock(mutex_);
    for (const std::shared_ptr<Pending>& pending : queue_)
        if (pending->request.kind == kind && pending->stage == Pending::Stage::Waiting)
            return true;
    return false;
}

void RemoteBridge::publish(std::string line)
{
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(line));
    if (events_.size() > kEventsKept) {
        events_.pop_front();
        ++firstEventNumber_;
    }
    eventsArrived_.notify_all();
}

std::vector<std::string> RemoteBridge::waitForEvents(uint64_t& next, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    const auto end = [&] { return firstEventNumber_ + events_.size(); };
    eventsArrived_.wait_for(lock, timeout, [&] { return stopping_ || end() > next; });
    std::vector<std::string> lines;
    if (stopping_)
        return lines;
    // A watcher that fell behind skips what was dropped: after 300 events with 256 kept, the first
    // kept is 45, so next = 10 becomes 45 and 256 lines come back.
    if (next < firstEventNumber_)
        next = firstEventNumber_;
    for (; next < end(); ++next)
        lines.push_back(events_[std::size_t(next - firstEventNumber_)]);
    return lines;
}

uint64_t RemoteBridge::nextEventNumber() const
{
    std::lock_guard lock(mutex_);
    return firstEventNumber_ + events_.size();
}

void RemoteBridge::stop()
{
    std::lock_guard lock(mutex_);
    stopping_ = true;
    done_.notify_all();
    eventsArrived_.notify_all();
}

bool RemoteBridge::stopping() const
{
    std::lock_guard lock(mutex_);
    return stopping_;
}
