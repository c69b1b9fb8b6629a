// Memory that held a request's clear text, card data or a secret holds none of it once released:
// records (copied, moved, handed to the queue; their parsed items and processor call), the
// merchant's parameter set, RC4 keys and TLS plaintext. Every released block is searched for the
// text just before it is freed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "RequestRoadFixtures.h"
#include "core/ParamSettings.h"
#include "core/TransactionQueue.h"
#include "core/TransactionRecord.h"
#include "platform/CryptoProvider.h"
#include "platform/TlsContext.h"
#include "platform/WipingString.h"
#include "tests/core/FreedMemoryWatch.h"

namespace {

using core_test::FreedMemoryWatch;

const std::string kCard = "4111111111111111";
const std::string kPassword = "Pw7Q9xK2mZ";  // short enough to sit inside its string object
const std::string kKeyBytes = "K3y-0f-16-bytes!";

// Made before any watch opens: building it leaves copies of its own.
const std::string kSaleBody =
    road_test::Body(road_test::With(road_test::With(road_test::PrePaidSale(), "AcctNo", kCard.c_str()), "ExpDate", "0931"));

// A record on the heap that decoded and parsed a sale, as the queue keeps its copies.
std::unique_ptr<CTransactionRecord> ParsedSale()
{
    auto record = std::make_unique<CTransactionRecord>();
    record->m_strRequest = kSaleBody;
    record->m_nKind = RK_TRANSACTION;
    record->ParseIfDecoded();
    return record;
}

struct ReleaseCase {
    const char* name;
    std::string text;             // what the released memory must not hold
    std::function<void()> run;    // makes and releases the memory
    bool held;                    // the text is expected to survive (the watch's own check)
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReleaseCase> Cases()
{
    return {
        {"PlainStringKeepsItsText", kCard, [] { delete new std::string(kCard + kCard); }, true},
        {"PlainStringGrownByAppendingLeavesItsOldBuffers", kCard,
         [] {
             std::string text = kCard;
             for (int i = 0; i < 8; ++i) text += text;
             platform::WipeString(text);
         },
         true},
        {"WipingStringGrownThroughAppendWiping", kCard,
         [] {
             platform::WipingString text(kCard);
             for (int i = 0; i < 8; ++i) {
                 const platform::WipingString copy = text;
                 platform::AppendWiping(text, copy);
             }
         },
         false},
        {"WipingStringAssignedOver", kPassword,
         [] {
             auto text = std::make_unique<platform::WipingString>(kPassword + kPassword);
             *text = std::string("short");
             auto inside = std::make_unique<platform::WipingString>(kPassword);
             *inside = "x";
         },
         false},
        {"ParsedRecordReleased", kCard, [] { ParsedSale(); }, false},
        {"ParsedRecordExpiryInsideTheObject", "0931", [] { ParsedSale(); }, false},
        {"RecordAssignedOver", kCard, [] { *ParsedSale() = CTransactionRecord(); }, false},
        {"RecordQueueCopies", kCard,
         [] {
             CTransactionList queue;
             queue.push_back(*ParsedSale());
             queue.push_back(queue.front());
             queue.clear();
         },
         false},
        {"RecordMovedFromAndOver", kCard,
         [] {
             auto source = ParsedSale();
             CTransactionRecord moved(std::move(*source));
             CTransactionRecord target = *ParsedSale();
             target = std::move(moved);
         },
         false},
        {"RecordsHandedToTheQueue", kCard,
         [] {
             CTransactionQueue queue;
             CTransactionRecord first = *ParsedSale();
             queue.Add(first);
             CTransactionRecord result = *ParsedSale();
             queue.Update(first.m_nQueueId, std::move(result));
             queue.UpdateInPlace(first.m_nQueueId, [](CTransactionRecord& stored) { stored.m_strAcctNo = "x"; });
             CTransactionList out;
             queue.GetEntries({first.m_nQueueId}, out);
         },
         false},
        {"ProcessorRequestBuilt", kCard,
         [] {
             auto record = ParsedSale();
             record->BuildProcessorRequest();
         },
         false},
        {"ParameterSetCopies", kPassword,
         [] {
             auto settings = std::make_unique<CParamSettings>();
             settings->SetDefaults();
             CParamMap params = settings->GetParams();
             params.m_map[PARAM_PASSWORD].SetValue(kPassword);
             settings->SetParams(params);
             CParamSettings copy = *settings;
         },
         false},
        {"Rc4KeyReleased", kKeyBytes,
         [] {
             auto key = std::make_unique<platform::CryptoRc4Key>();
             key->SetKey(reinterpret_cast<const std::uint8_t*>(kKeyBytes.data()), kKeyBytes.size());
         },
         false},
        {"TlsPlaintextReleased", kCard,
         [] {
             auto out = std::make_unique<platform::TlsDecryptOutput>();
             out->data = kCard;
         },
         false},
    };
}

class WipeOnReleaseTest : public testing::TestWithParam<ReleaseCase> {};

TEST_P(WipeOnReleaseTest, ReleasedMemoryHoldsNoClearText)
{
    const ReleaseCase& c = GetParam();
    FreedMemoryWatch watch(c.text);
    c.run();
    if (c.held) {
        EXPECT_GT(watch.BlocksHoldingText(), 0) << "the watch sees a text that was not wiped";
    } else {
        EXPECT_EQ(watch.BlocksHoldingText(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, WipeOnReleaseTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

}  // namespace
