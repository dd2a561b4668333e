/*
 * Tests TEvent, which calls every handler subscribed under a QObject with the same arguments, in
 * the order they were added. Unsubscribe drops all handlers of one subscriber, and a destroyed
 * subscriber's handlers are dropped without any call. A call keeps working when a handler changes
 * the subscriptions, destroys another subscriber or destroys the event itself. Converting the
 * event to bool tells whether any handler is left.
 */
#include "platform/Event.h"

#include <QtTest>

#include <memory>

class TestEvent : public QObject {
    Q_OBJECT
private slots:
    void handlersRunInOrderAndShareHandled();
    void destroyedSubscriberIsDropped();
    void handlersMayChangeSubscriptionsDuringACall();
    void handlerMayDestroyTheEventItself();
};

void TestEvent::handlersRunInOrderAndShareHandled()
{
    TEvent<bool&, int> event;
    QObject first, second;
    QStringList calls;
    event.Subscribe(&first, [&](bool& handled, int n) {
        calls << QStringLiteral("first %1 %2").arg(handled).arg(n);
        handled = true;
    });
    event.Subscribe(&second,
                    [&](bool& handled, int n) { calls << QStringLiteral("second %1 %2").arg(handled).arg(n); });
    event.Subscribe(&first, [&](bool& handled, int) {
        calls << QStringLiteral("third %1").arg(handled);
        handled = false;
    });

    bool handled = false;
    event(handled, 7);
    // handled is passed by reference, so each handler sees what the one before it wrote: second
    // reads the true set by first, and third's false is what the caller gets back.
    QCOMPARE(calls, QStringList({"first 0 7", "second 1 7", "third 1"}));
    QVERIFY(!handled);

    // Unsubscribe drops every handler of that subscriber, and only those.
    calls.clear();
    event.Unsubscribe(&first);
    QVERIFY(bool(event));
    event(handled, 8);
    QCOMPARE(calls, QStringList{"second 0 8"});
}

void TestEvent::destroyedSubscriberIsDropped()
{
    TEvent<int> event;
    QVERIFY(!event);
    int calls = 0;
    auto subscriber = std::make_unique<QObject>();
    event.Subscribe(subscriber.get(), [&](int) { ++calls; });
    QVERIFY(bool(event));
    subscriber.reset();
    QVERIFY(!event);
    event(1);
    QCOMPARE(calls, 0);
}

void TestEvent::handlersMayChangeSubscriptionsDuringACall()
{
    TEvent<> event;
    QObject early;
    auto late = std::make_unique<QObject>();
    QObject leaving;
    QStringList calls;
    event.Subscribe(&leaving, [&] {
        calls << "leaving";
        event.Unsubscribe(&leaving);
    });
    event.Subscribe(&early, [&] {
        calls << "early";
        late.reset();
        event.Subscribe(&early, [&] { calls << "added"; });
    });
    event.Subscribe(late.get(), [&] { calls << "late"; });

    // In this first call, leaving removes itself, and early destroys late before late's turn, so
    // late never runs. The handler early adds is not run in the call that added it, only in the
    // next one.
    event();
    QCOMPARE(calls, QStringList({"leaving", "early"}));
    calls.clear();
    event();
    QCOMPARE(calls, QStringList({"early", "added"}));
}

void TestEvent::handlerMayDestroyTheEventItself()
{
    struct TOwner {
        TEvent<> Event;
    };
    auto owner = std::make_unique<TOwner>();
    QObject subscriber;
    QStringList calls;
    owner->Event.Subscribe(&subscriber, [&] {
        calls << "first";
        owner.reset();
    });
    owner->Event.Subscribe(&subscriber, [&] { calls << "second"; });

    // The first handler destroys owner and with it the event. The test expects the second handler
    // to be skipped and the call to return normally.
    owner->Event();
    QCOMPARE(calls, QStringList{"first"});
}

QTEST_GUILESS_MAIN(TestEvent)
#include "tst_event.moc"
