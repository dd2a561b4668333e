#pragma once

// TEvent<Args...>: an event of a component with any number of subscribers,
// so that several parties listen without wrapping each other's handlers.
//
// Contract for callers:
// - Subscribe(subscriber, handler): the handler runs on every later call of
//   the event, after the handlers subscribed before it. The subscription
//   lives as long as the subscriber (a QObject, never null): once that is
//   destroyed, its handlers never run again. Unsubscribe(subscriber) drops
//   its handlers earlier; Clear() drops all.
// - Calling the event runs the handlers subscribed at that moment, in order.
//   A handler may subscribe, unsubscribe, destroy a subscriber or destroy the
//   component that owns the event: a handler dropped meanwhile is skipped, one
//   added meanwhile first runs on the next call.
// - An exception from a handler leaves the call; the handlers after it do
//   not run.
// - Handlers of an event with a bool& (Handled) all get the same flag, each
//   one as the handlers before it left it.
// - The event is true while it has a subscriber that is alive, so a
//   component can still tell "nobody listens" before it calls.
// - Everything happens on the thread of the component.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

template <typename... Args>
class TEvent {
public:
    using THandler = std::function<void(Args...)>;

    TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;
    ~TEvent() { Clear(); }

    void Subscribe(QObject* subscriber, THandler handler)
    {
        Q_ASSERT(subscriber && handler);
        DropDead();
        FSubscriptions.push_back(
            std::make_shared<TSubscription>(TSubscription{QPointer<QObject>(subscriber), std::move(handler)}));
    }

    void Unsubscribe(const QObject* subscriber)
    {
        for (const auto& subscription : FSubscriptions)
            if (subscription->Subscriber == subscriber)
                subscription->Dropped = true;
        DropDead();
    }

    void Clear()
    {
        for (const auto& subscription : FSubscriptions)
            subscription->Dropped = true;
        FSubscriptions.clear();
    }

    explicit operator bool() const
    {
        for (const auto& subscription : FSubscriptions)
            if (subscription->Live())
                return true;
        return false;
    }

    void operator()(Args... args) const
    {
        // A copy: the handlers may change the list, or end the event itself.
        const auto subscriptions = FSubscriptions;
        for (const auto& subscription : subscriptions)
            if (subscription->Live())
                subscription->Handler(args...);
    }

private:
    struct TSubscription {
        QPointer<QObject> Subscriber;
        THandler Handler;
        bool Dropped = false;

        bool Live() const { return !Dropped && !Subscriber.isNull(); }
    };

    void DropDead()
    {
        std::erase_if(FSubscriptions, [](const auto& subscription) { return !subscription->Live(); });
    }

    std::vector<std::shared_ptr<TSubscription>> FSubscriptions;
};

// Asks the subscribers of a Handled event; true when one of them set the
// flag (false when nobody listens).
template <typename... Rest>
bool HandledBy(const TEvent<bool&, Rest...>& event, Rest... rest)
{
    bool handled = false;
    if (event)
        event(handled, rest...);
    return handled;
}
