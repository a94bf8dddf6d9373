#pragma once

#include <QtGlobal>

#include <memory>

// Lets an operation that can be overtaken (a page load, a note load, a save) drop its stale
// result. Each start takes a ticket; a later start, or bump(), makes earlier tickets stale:
//
//   auto ticket = m_loads.next();
//   auto page = co_await loadPage();
//   if (!ticket.isCurrent())
//       co_return;   // a newer load started, or the owner is gone
//
// A ticket outlives its guard safely: once the guard is destroyed no ticket is current, so the
// check above also stops a continuation whose owner has been destroyed. Interface thread only.
class GenerationGuard {
public:
    class Ticket {
    public:
        Ticket() = default;

        bool isCurrent() const {
            const auto counter = m_counter.lock();
            return counter && *counter == m_generation;
        }
        // The generation this ticket was issued for (1 for the first ticket).
        quint64 generation() const { return m_generation; }

    private:
        friend class GenerationGuard;
        Ticket(std::weak_ptr<const quint64> counter, quint64 generation)
            : m_counter(std::move(counter)), m_generation(generation) {}

        std::weak_ptr<const quint64> m_counter;
        quint64 m_generation = 0;
    };

    GenerationGuard() = default;
    GenerationGuard(const GenerationGuard&) = delete;
    GenerationGuard& operator=(const GenerationGuard&) = delete;

    // Starts a new generation and returns its ticket; every earlier ticket becomes stale.
    [[nodiscard]] Ticket next() {
        ++*m_counter;
        return Ticket(m_counter, *m_counter);
    }
    // A ticket of the latest generation, without starting a new one: work that belongs to what
    // runs now (a save of the open note) and must stop counting once the next start comes.
    [[nodiscard]] Ticket currentTicket() const { return Ticket(m_counter, *m_counter); }
    // Makes every ticket stale without starting anything (cancel, owner shutting down).
    void bump() { ++*m_counter; }
    // The latest generation; 0 before the first ticket.
    quint64 current() const { return *m_counter; }
    // Whether `generation` (a number carried along with a request) is still the latest.
    bool isCurrent(quint64 generation) const { return generation == *m_counter; }

private:
    std::shared_ptr<quint64> m_counter = std::make_shared<quint64>(0);
};
