// The serial line's receive interrupt on a USART record of the test's own: for each status, what
// is queued from the data register and which errors are counted; then the console's lines for
// the counts.

#include "console_drain.h"
#include "usart_error_report.h"
#include "usart_receive.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using counts_type = std::array<unsigned, usart_error_kinds>;  // overrun, framing, noise, parity

std::string queued_bytes(rx_queue* queue)
{
    std::string bytes;
    unsigned char byte = 0;
    while (rx_queue_take(queue, &byte)) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

counts_type counted(const usart_error_counts& counts)
{
    counts_type values{};
    for (unsigned kind = 0; kind < usart_error_kinds; ++kind) {
        values[kind] = counts.count[kind];
    }
    return values;
}

TEST(FirmwareUsartReceive, KeepsOnlyAWholeByteThatTheStatusSaysCameAndCountsEveryError)
{
    constexpr uint32_t rxne = usart_sr_rxne;
    const struct {
        const char* name;
        uint32_t sr;
        usart_received result;
        const char* queued;
        counts_type counts;
    } cases[] = {
        {"byte", rxne, usart_received::queued, "k", {0, 0, 0, 0}},
        {"nothing", 0, usart_received::nothing, "", {0, 0, 0, 0}},
        {"transmitter's flags only", usart_sr_txe | (1u << 6), usart_received::nothing, "", {0, 0, 0, 0}},
        {"overrun behind a good byte", rxne | usart_sr_ore, usart_received::queued, "k", {1, 0, 0, 0}},
        {"overrun, no new byte", usart_sr_ore, usart_received::dropped, "", {1, 0, 0, 0}},
        {"framing error", rxne | usart_sr_fe, usart_received::dropped, "", {0, 1, 0, 0}},
        {"noise", rxne | usart_sr_nf, usart_received::dropped, "", {0, 0, 1, 0}},
        {"parity error", rxne | usart_sr_pe, usart_received::dropped, "", {0, 0, 0, 1}},
        {"overrun and framing error", rxne | usart_sr_ore | usart_sr_fe, usart_received::dropped, "", {1, 1, 0, 0}},
        {"noise and parity error", rxne | usart_sr_nf | usart_sr_pe, usart_received::dropped, "", {0, 0, 1, 1}},
        {"every error",
         rxne | usart_sr_ore | usart_sr_fe | usart_sr_nf | usart_sr_pe,
         usart_received::dropped,
         "",
         {1, 1, 1, 1}},
        {"framing error without RXNE", usart_sr_fe, usart_received::dropped, "", {0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        usart_registers usart{};
        usart.sr = c.sr;
        usart.dr = 'k';
        rx_queue queue{};
        usart_error_counts counts{};
        EXPECT_EQ(usart_receive(usart, &queue, &counts), c.result);
        EXPECT_EQ(queued_bytes(&queue), c.queued);
        EXPECT_EQ(counted(counts), c.counts);
    }
}

// The byte just taken is still in the data register when an overrun comes without RXNE: it is
// answered once.
TEST(FirmwareUsartReceive, OverrunWithoutRxneDoesNotTakeTheLastByteAgain)
{
    usart_registers usart{};
    rx_queue queue{};
    usart_error_counts counts{};
    usart.sr = usart_sr_rxne;
    usart.dr = 'h';
    EXPECT_EQ(usart_receive(usart, &queue, &counts), usart_received::queued);
    usart.sr = usart_sr_ore;
    EXPECT_EQ(usart_receive(usart, &queue, &counts), usart_received::dropped);
    EXPECT_EQ(queued_bytes(&queue), "h");
    EXPECT_EQ(counted(counts), (counts_type{1, 0, 0, 0}));
}

// A good byte for a full queue stays in the data register uncounted, and is taken whole, its
// overrun counted once, when the queue has room again. A damaged one is dropped all the same.
TEST(FirmwareUsartReceive, FullQueueHoldsAGoodByteAndCountsItsOverrunOnceTaken)
{
    usart_registers usart{};
    rx_queue queue{};
    usart_error_counts counts{};
    while (rx_queue_put(&queue, '.')) {
    }
    usart.sr = usart_sr_rxne | usart_sr_ore;
    usart.dr = 'k';
    EXPECT_EQ(usart_receive(usart, &queue, &counts), usart_received::held);
    EXPECT_EQ(counted(counts), (counts_type{0, 0, 0, 0}));
    EXPECT_EQ(queued_bytes(&queue), std::string(rx_queue_size, '.'));
    EXPECT_EQ(usart_receive(usart, &queue, &counts), usart_received::queued);
    EXPECT_EQ(queued_bytes(&queue), "k");
    EXPECT_EQ(counted(counts), (counts_type{1, 0, 0, 0}));

    while (rx_queue_put(&queue, '.')) {
    }
    usart.sr = usart_sr_rxne | usart_sr_pe;
    EXPECT_EQ(usart_receive(usart, &queue, &counts), usart_received::dropped);
    EXPECT_EQ(counted(counts), (counts_type{1, 0, 0, 1}));
}

TEST(FirmwareUsartErrorReport, LineNamesThePortTheKindAndTheCount)
{
    const std::pair<usart_error, unsigned> kinds[] = {{usart_error::overrun, 1},
                                                      {usart_error::framing, 0},
                                                      {usart_error::noise, 42},
                                                      {usart_error::parity, 4294967295u}};
    const std::string lines[] = {"USART2 overruns: 1\n", "USART2 framing errors: 0\n", "USART2 noise errors: 42\n",
                                 "USART2 parity errors: 4294967295\n"};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        console_line line;
        usart_error_line(&line, kinds[i].first, kinds[i].second);
        EXPECT_EQ(std::string(line.text), lines[i]);
        EXPECT_EQ(line.length, lines[i].size());
    }
}

// A line for each count that changed since the last report, in the kinds' order; nothing while
// they stand still; and a line the console had no room for comes with the next report.
TEST(FirmwareUsartErrorReport, ShowsEachChangedCountOnceAndRetriesWhatDidNotFit)
{
    console out = console_initial;
    usart_error_report report = usart_error_report_initial;
    usart_error_counts counts{};
    console_put_usart_errors(&out, &report, &counts);
    EXPECT_EQ(drain(&out), "");

    counts.count[0] = 2;
    counts.count[3] = 1;
    console_put_usart_errors(&out, &report, &counts);
    EXPECT_EQ(drain(&out), "USART2 overruns: 2\nUSART2 parity errors: 1\n");
    console_put_usart_errors(&out, &report, &counts);
    EXPECT_EQ(drain(&out), "");

    counts.count[1] = 1;
    counts.count[2] = 7;
    counts.count[3] = 2;
    ASSERT_TRUE(console_put_text(&out, std::string(console_queue_size - 30, '.').c_str()));
    console_put_usart_errors(&out, &report, &counts);
    EXPECT_EQ(drain(&out), std::string(console_queue_size - 30, '.') + "USART2 framing errors: 1\n");
    console_put_usart_errors(&out, &report, &counts);
    EXPECT_EQ(drain(&out), "USART2 noise errors: 7\nUSART2 parity errors: 2\n");
}

}  // namespace
