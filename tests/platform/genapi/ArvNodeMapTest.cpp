/*
 * Tests ArvNodeMap, which offers a GenICam description loaded by Aravis through the GenApi
 * interfaces. The fixture parses one small XML description with no device behind it, so values
 * live in the description's own nodes and each test starts from a new map. The tests fetch nodes
 * by name, turn them into typed pointers, and check values, refusals and the exception type of
 * each refusal. Later ones cover what belongs to the map as a whole: the command hook, the lock
 * shared between threads, and the count of writes taken by each node.
 */
#include "ArvNodeMap.h"
#include "GenApi.h"

#include <arv.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

using namespace GenApi;

namespace {

// The tests depend on these numbers and on the order. Loose stands before Root so that listing
// Root first takes work, and neither Loose nor ApplyCount is in a category. Fixed is read-only by
// its imposed access mode. Selected has no value of its own: it gives 10 or 20 by the Selector's
// value.
const char* const kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="TestMap" VendorName="Kiv" StandardNameSpace="None" SchemaMajorVersion="1"
  SchemaMinorVersion="0" SchemaSubMinorVersion="1" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_0">
<Integer Name="Loose"><Value>3</Value></Integer>
<Category Name="Root" NameSpace="Standard"><pFeature>Control</pFeature><pFeature>Network</pFeature></Category>
<Category Name="Control"><pFeature>Width</pFeature><pFeature>Gain</pFeature><pFeature>Enabled</pFeature>
  <pFeature>Label</pFeature><pFeature>Mode</pFeature><pFeature>Apply</pFeature><pFeature>Fixed</pFeature>
  <pFeature>Hidden</pFeature><pFeature>Selector</pFeature><pFeature>Selected</pFeature></Category>
<Category Name="Network"><pFeature>Address</pFeature><pFeature>Mac</pFeature></Category>
<Integer Name="Width" NameSpace="Standard"><Streamable>Yes</Streamable><Value>640</Value><Min>16</Min><Max>2048</Max><Inc>16</Inc><Unit>px</Unit></Integer>
<Float Name="Gain"><Streamable>Yes</Streamable><Value>1.5</Value><Min>0</Min><Max>10</Max></Float>
<Boolean Name="Enabled"><Value>1</Value><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
<String Name="Label"><Value>camera</Value></String>
<Enumeration Name="Mode"><EnumEntry Name="Range"><Value>0</Value></EnumEntry><EnumEntry Name="Intensity"><Value>1</Value></EnumEntry><Value>0</Value></Enumeration>
<Command Name="Apply"><pValue>ApplyCount</pValue><CommandValue>1</CommandValue></Command>
<Integer Name="ApplyCount"><Value>0</Value></Integer>
<Integer Name="Fixed"><ImposedAccessMode>RO</ImposedAccessMode><Value>7</Value></Integer>
<Integer Name="Hidden"><Visibility>Invisible</Visibility><Value>1</Value></Integer>
<Enumeration Name="Selector"><EnumEntry Name="First"><Value>0</Value></EnumEntry><EnumEntry Name="Second"><Value>1</Value></EnumEntry><Value>0</Value><pSelected>Selected</pSelected></Enumeration>
<Integer Name="Selected"><pValueIndexed>SelectedIndexed</pValueIndexed><pIndex>Selector</pIndex><ValueIndexed Index="0">10</ValueIndexed><ValueIndexed Index="1">20</ValueIndexed></Integer>
<Integer Name="Address"><Value>3232235521</Value><Representation>IPV4Address</Representation></Integer>
<Integer Name="Mac"><Value>73588229205</Value><Representation>MACAddress</Representation></Integer>
</RegisterDescription>)";

class NodeMapTest : public ::testing::Test {
protected:
    // A failed ASSERT here is fatal, so the test body does not run with an empty map.
    void SetUp() override
    {
        // The null device means that there are no registers to read: a node that needed one could
        // not work in this description.
        ArvGc* genicam = arv_gc_new(nullptr, kDescription, std::strlen(kDescription));
        ASSERT_NE(genicam, nullptr);
        map = std::make_unique<KIVNS::ArvNodeMap>(genicam, "TestDevice");
        // Gives up the test's own reference. The map goes on using the object in the tests, so it
        // has to hold a reference itself.
        g_object_unref(genicam);
    }

    std::unique_ptr<KIVNS::ArvNodeMap> map;
};

TEST_F(NodeMapTest, ListsEveryNodeWithRootFirstAndMarksFeatures)
{
    NodeList_t nodes;
    map->GetNodes(nodes);
    ASSERT_FALSE(nodes.empty());
    // Loose comes first in the XML, so plain document order would fail here.
    EXPECT_EQ(nodes.front()->GetName(), "Root");
    EXPECT_EQ(map->GetNumNodes(), nodes.size());
    // Enumeration entries are nodes too.
    EXPECT_NE(map->GetNode("EnumEntry_Mode_Intensity"), nullptr);
    // The node's name is built from the enumeration and the entry, while the symbolic is the short
    // name an operator chooses.
    EXPECT_EQ(CEnumEntryPtr(map->GetNode("EnumEntry_Mode_Intensity"))->GetSymbolic(), "Intensity");
    EXPECT_EQ(map->GetNode("NoSuchNode"), nullptr);
    EXPECT_EQ(map->GetDeviceName(), "TestDevice");

    // A feature is a node that a category lists, at whatever depth: Root lists Network, and
    // Network lists Mac.
    EXPECT_TRUE(map->GetNode("Width")->IsFeature());
    EXPECT_TRUE(map->GetNode("Network")->IsFeature());
    EXPECT_TRUE(map->GetNode("Mac")->IsFeature());
    // Loose is listed nowhere, and ApplyCount is reached only as the target of the Apply command,
    // so neither is a feature.
    EXPECT_FALSE(map->GetNode("Loose")->IsFeature());
    EXPECT_FALSE(map->GetNode("ApplyCount")->IsFeature());
    EXPECT_EQ(map->GetNode("Width")->GetNodeMap(), map.get());
}

TEST_F(NodeMapTest, ReportsStandardCodes)
{
    struct Case {
        const char* name;
        EInterfaceType type;
        EAccessMode access;
        EVisibility visibility;
        bool streamable;
    };
    // Only Width and Gain are marked streamable in the XML. Categories and enumeration entries are
    // read-only by their kind, Fixed by its imposed mode. Hidden shows that being invisible does
    // not take away write access.
    const Case cases[] = {
        {"Root", intfICategory, RO, Beginner, false},   {"Width", intfIInteger, RW, Beginner, true},
        {"Gain", intfIFloat, RW, Beginner, true},       {"Enabled", intfIBoolean, RW, Beginner, false},
        {"Label", intfIString, RW, Beginner, false},    {"Mode", intfIEnumeration, RW, Beginner, false},
        {"EnumEntry_Mode_Range", intfIEnumEntry, RO, Beginner, false}, {"Apply", intfICommand, RW, Beginner, false},
        {"Fixed", intfIInteger, RO, Beginner, false},   {"Hidden", intfIInteger, RW, Invisible, false},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the checks below are the same for all rows.
        SCOPED_TRACE(c.name);
        INode* node = map->GetNode(c.name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetPrincipalInterfaceType(), c.type);
        EXPECT_EQ(node->GetAccessMode(), c.access);
        EXPECT_EQ(node->GetVisibility(), c.visibility);
        EXPECT_EQ(node->IsStreamable(), c.streamable);
    }
    EXPECT_EQ(map->GetNode("Width")->GetNameSpace(), Standard);
    // The qualified name takes its prefix from the node's name space, which the XML sets to
    // Standard for Width.
    EXPECT_EQ(map->GetNode("Width")->GetName(true), "Std::Width");
}

TEST_F(NodeMapTest, TypedPointersAreEmptyForOtherInterfacesAndThrowOnUse)
{
    INode* gain = map->GetNode("Gain");
    // Assigning a node of another type does not throw: the pointer is just empty, and the
    // exception comes when it is used.
    CIntegerPtr asInteger = gain;
    CFloatPtr asFloat = gain;
    EXPECT_FALSE(asInteger.IsValid());
    EXPECT_FALSE(static_cast<bool>(asInteger));
    EXPECT_TRUE(asFloat.IsValid());

    // Written as a try block because the text is checked as well as the type.
    try {
        asInteger->GetValue();
        FAIL() << "no exception";
    } catch (const GenICam::LogicalErrorException& e) {
        EXPECT_STREQ(e.GetDescription(), "NULL pointer dereferenced");
    }
    // An unknown name gives a null node, and that makes an empty pointer just as a wrong type
    // does.
    CBooleanPtr missing = map->GetNode("NoSuchNode");
    EXPECT_THROW(missing->GetValue(true, false), GenICam::GenericException);
    // The access helpers take empty pointers and answer false, so a caller can ask them without
    // checking the pointer first.
    EXPECT_FALSE(IsReadable(missing));
    EXPECT_FALSE(IsWritable(asInteger));
    EXPECT_TRUE(IsWritable(asFloat));
    EXPECT_TRUE(IsReadable(CIntegerPtr(map->GetNode("Fixed"))));
    EXPECT_FALSE(IsWritable(CIntegerPtr(map->GetNode("Fixed"))));
    EXPECT_TRUE(IsImplemented(CNodePtr(map->GetNode("Root"))));

    // From one typed pointer to another, and back to the node.
    CNodePtr node = map->GetNode("Mode");
    CEnumerationPtr mode = node;
    ASSERT_TRUE(mode.IsValid());
    // A typed pointer leads back to its node, which can then be tried as another interface.
    CNodePtr back(mode->GetNode());
    EXPECT_EQ(back->GetName(), "Mode");
    CCategoryPtr notCategory = node;
    EXPECT_FALSE(notCategory.IsValid());
}

TEST_F(NodeMapTest, IntegerWritesReadBackAndRefuseBadValues)
{
    CIntegerPtr width = map->GetNode("Width");
    // The two flags are GenApi's "verify" and "ignore cache". The tests use the calls with and
    // without them and expect the same values.
    EXPECT_EQ(width->GetValue(true, true), 640);
    EXPECT_EQ(width->GetMin(), 16);
    EXPECT_EQ(width->GetMax(), 2048);
    EXPECT_EQ(width->GetInc(), 16);
    EXPECT_EQ(width->GetUnit(), "px");
    width->SetValue(1024);
    EXPECT_EQ(width->GetValue(), 1024);
    // Above the maximum of 2048. The next value, 1000, is within the range, but steps count from
    // the minimum: (1000 - 16) / 16 is 61.5.
    EXPECT_THROW(width->SetValue(4096), GenICam::OutOfRangeException);
    EXPECT_THROW(width->SetValue(1000), GenICam::OutOfRangeException); // not a step of 16
    EXPECT_THROW(width->FromString("wide"), GenICam::InvalidArgumentException);
    // Hexadecimal text is read, and 0x200 is 512, which is 31 steps above 16. ToString gives it
    // back in decimal.
    width->FromString("0x200");
    EXPECT_EQ(width->GetValue(), 512);
    EXPECT_EQ(width->ToString(), "512");

    CIntegerPtr fixed = map->GetNode("Fixed");
    try {
        fixed->SetValue(8);
        FAIL() << "no exception";
    } catch (const GenICam::GenericException& e) {
        // The message has to name the node, so that a refusal can be traced to its setting.
        EXPECT_NE(std::string(e.GetDescription()).find("Fixed"), std::string::npos);
        // The catch takes the base class, so the cast is what proves that this is an access error
        // and not a range error.
        EXPECT_NE(dynamic_cast<const GenICam::AccessException*>(&e), nullptr);
    }
    // The refused write has left the old value.
    EXPECT_EQ(fixed->GetValue(), 7);
}

TEST_F(NodeMapTest, AddressRepresentationsShowAndParseDottedBytes)
{
    CIntegerPtr address = map->GetNode("Address");
    CIntegerPtr mac = map->GetNode("Mac");
    EXPECT_EQ(address->GetRepresentation(), IPV4Address);
    EXPECT_EQ(mac->GetRepresentation(), MACAddress);
    // 3232235521 is 0xC0A80001, whose bytes are 192, 168, 0 and 1, highest first.
    EXPECT_EQ(address->ToString(), "192.168.0.1");
    // 73588229205 is 0x1122334455. A MAC address is shown with six bytes, so the empty top byte
    // appears as a leading 0.
    EXPECT_EQ(mac->ToString(), "0.17.34.51.68.85");
    address->FromString("10.0.0.2");
    EXPECT_EQ(address->GetValue(), (10LL << 24) | 2);
    // 256 does not fit in a byte, and the next text has three parts where four are needed. Neither
    // may be taken as some other address.
    EXPECT_THROW(address->FromString("10.0.0.256"), GenICam::InvalidArgumentException);
    EXPECT_THROW(address->FromString("10.0.0"), GenICam::InvalidArgumentException);
    // Width has no representation in the XML, so it gets the default.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetRepresentation(), Linear);
}

TEST_F(NodeMapTest, FloatBooleanStringValues)
{
    CFloatPtr gain = map->GetNode("Gain");
    gain->SetValue(2.25);
    EXPECT_DOUBLE_EQ(gain->GetValue(true, true), 2.25);
    EXPECT_THROW(gain->SetValue(11.0), GenICam::OutOfRangeException);
    // A refusal names the numbers as the operator would write them.
    for (const auto& [value, said] : {std::pair{11.0, "Value = 11 "}, {10.000001, "Value = 10.000001 "},
                                      {-0.125, "Value = -0.125 "}, {1e20, "Value = 1e+20 "}}) {
        try {
            gain->SetValue(value);
            // Records the failure and goes on to the next value, where FAIL would end the test.
            ADD_FAILURE() << said;
        } catch (const GenICam::OutOfRangeException& e) {
            // The whole text is compared. Printed with six significant digits, 10.000001 would
            // become 10, and the message would refuse a value that its own limits allow.
            EXPECT_EQ(std::string(e.GetDescription()),
                      std::string(said) + "must be between Min = 0 and Max = 10 : Gain");
        }
    }
    gain->FromString("0.1");
    // 0.1 has no exact binary form, so this checks that the text is the short one and not a long
    // run of digits.
    EXPECT_EQ(gain->ToString(), "0.1");

    CBooleanPtr enabled = map->GetNode("Enabled");
    EXPECT_TRUE(enabled->GetValue(true, false));
    enabled->SetValue(false);
    EXPECT_FALSE(enabled->GetValue());
    enabled->FromString("True");
    // Text such as "True" is accepted on the way in, but the value is given back as "1".
    EXPECT_EQ(enabled->ToString(), "1");
    EXPECT_THROW(enabled->FromString("maybe"), GenICam::InvalidArgumentException);

    CStringPtr label = map->GetNode("Label");
    // The last three bytes are one UTF-8 character, which has to pass through unchanged.
    label->SetValue("left camera \xE5\xB7\xA6");
    EXPECT_EQ(label->GetValue(true, true), "left camera \xE5\xB7\xA6");
}

TEST_F(NodeMapTest, EnumerationEntriesAndCurrentValue)
{
    CEnumerationPtr mode = map->GetNode("Mode");
    StringList_t symbolics;
    mode->GetSymbolics(symbolics);
    // The order is that of the entries in the XML.
    EXPECT_EQ(symbolics, (StringList_t{"Range", "Intensity"}));
    NodeList_t entries;
    mode->GetEntries(entries);
    EXPECT_EQ(entries.size(), 2u);

    EXPECT_EQ(mode->GetCurrentEntry(true, true)->GetSymbolic(), "Range");
    IEnumEntry* intensity = mode->GetEntryByName("Intensity");
    ASSERT_NE(intensity, nullptr);
    EXPECT_EQ(intensity->GetValue(), 1);
    // Goes from name to entry to number, so the caller need not know that Intensity is 1.
    mode->SetIntValue(intensity->GetValue());
    EXPECT_EQ(mode->GetIntValue(true, true), 1);
    EXPECT_EQ(mode->ToString(), "Intensity");

    // Looking for an entry that does not exist gives null, by name or by number, while trying to
    // set one throws: out of range for a number, invalid argument for a text.
    EXPECT_EQ(mode->GetEntryByName("Colour"), nullptr);
    EXPECT_EQ(mode->GetEntry(5), nullptr);
    EXPECT_THROW(mode->SetIntValue(5), GenICam::OutOfRangeException);
    EXPECT_THROW(mode->FromString("Colour"), GenICam::InvalidArgumentException);
    mode->FromString("Range");
    EXPECT_EQ(mode->GetIntValue(), 0);
    // An entry is itself a read-only node. The enumeration it belongs to is what can be written.
    EXPECT_THROW(CEnumEntryPtr(intensity)->FromString("x"), GenICam::AccessException);
}

TEST_F(NodeMapTest, SelectorsListAndUpdateTheirDependents)
{
    CEnumerationPtr selector = map->GetNode("Selector");
    CIntegerPtr selected = map->GetNode("Selected");
    EXPECT_TRUE(map->GetNode("Selector")->IsSelector());
    EXPECT_FALSE(map->GetNode("Width")->IsSelector());

    NodeList_t dependents;
    // The link comes from pSelected in the XML. Selecting Width would not make it a selector, as
    // it has no such element.
    map->GetNode("Selector")->GetChildren(dependents, ctDependingNodes);
    ASSERT_EQ(dependents.size(), 1u);
    EXPECT_EQ(dependents[0]->GetName(), "Selected");

    // Read before the selector changes, so that a cached 10 would show up as an error in the next
    // reading.
    EXPECT_EQ(selected->GetValue(), 10);
    selector->FromString("Second");
    EXPECT_EQ(selected->GetValue(true, true), 20);
    selector->SetIntValue(0);
    // Read without asking to ignore the cache: writing the selector must be enough to make the
    // earlier 20 out of date.
    EXPECT_EQ(selected->GetValue(), 10);
}

TEST_F(NodeMapTest, CategoriesListTheirFeatures)
{
    NodeList_t children;
    map->GetNode("Root")->GetChildren(children, ctReadingChildren);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->GetName(), "Control");
    CCategoryPtr network = map->GetNode("Network");
    FeatureList_t features;
    network->GetFeatures(features);
    ASSERT_EQ(features.size(), 2u);
    // The list holds values, not nodes, so the name is reached through GetNode.
    EXPECT_EQ(features[1]->GetNode()->GetName(), "Mac");
    // The list still holds Root's two children. That it ends up empty shows that the call replaces
    // its contents and does not add to them.
    map->GetNode("Width")->GetChildren(children, ctReadingChildren);
    EXPECT_TRUE(children.empty());
}

TEST_F(NodeMapTest, CommandExecutes)
{
    CCommandPtr apply = map->GetNode("Apply");
    EXPECT_EQ(CIntegerPtr(map->GetNode("ApplyCount"))->GetValue(), 0);
    apply->Execute();
    EXPECT_TRUE(apply->IsDone());
    // Executing writes the command value, 1, into ApplyCount. Despite its name the node is no
    // tally: a second run would leave it at 1.
    EXPECT_EQ(CIntegerPtr(map->GetNode("ApplyCount"))->GetValue(), 1);

    // A hook sees every executed command and may refuse it.
    std::vector<std::string> seen;
    map->SetCommandHook([&](const std::string& command) {
        seen.push_back(command);
        // The command is noted before the throw, so the refused one is in the list too.
        if (seen.size() == 2)
            throw GenICam::AccessException("refused");
    });
    apply->Execute();
    // Writing text to a command executes it, so this way in has to pass the hook as well.
    EXPECT_THROW(apply->FromString("1"), GenICam::AccessException);
    EXPECT_EQ(seen, (std::vector<std::string>{"Apply", "Apply"}));
    // An empty function removes the hook. The next run succeeds and the list stays at two.
    map->SetCommandHook({});
    apply->Execute();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(NodeMapTest, ConcurrentUseIsSerialised)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop changes its variable while the
        // threads run.
        threads.emplace_back([&, t] {
            CIntegerPtr width = map->GetNode("Width");
            CEnumerationPtr selector = map->GetNode("Selector");
            CIntegerPtr selected = map->GetNode("Selected");
            for (int i = 0; i < 200; ++i) {
                // An exception that leaves a thread's function ends the whole program, so it is
                // caught here and counted as a failure.
                try {
                    // Gives 16 to 1024 in steps of 16, all valid for Width, so an exception here
                    // would come from the threads disturbing each other.
                    width->SetValue(16 * (1 + (t + i) % 64));
                    // Holding the lock keeps the selector and its dependent consistent.
                    AutoLock lock(map->GetLock());
                    // Without the lock, a thread that set 1 and expects 20 could read 10, because
                    // another set the selector to 0 in between.
                    selector->SetIntValue(i % 2);
                    if (selected->GetValue() != (i % 2 ? 20 : 10))
                        ++failures;
                } catch (const GenICam::GenericException&) {
                    ++failures;
                }
            }
        });
    }
    // The threads use the local counter by reference, so all must have ended before it is read and
    // goes out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

// A write is counted on the node written when it is taken whole, whatever
// value it leaves: not when it is refused, and not on the nodes a selector
// changes.
TEST_F(NodeMapTest, WriteCountsCountTakenWritesOfEachNode)
{
    // A row names the node written, the write, and whether it is taken. A write that is not taken
    // must throw.
    struct Case {
        const char* node;
        std::function<void(INodeMap&)> write;
        bool taken;
    };
    // The rows run in order on one map, so counts build up. Writing 1024 twice leaves the value as
    // it was the second time and still counts.
    const Case cases[] = {
        {"Width", [](INodeMap& m) { CIntegerPtr(m.GetNode("Width"))->SetValue(1024); }, true},
        {"Width", [](INodeMap& m) { CIntegerPtr(m.GetNode("Width"))->SetValue(1024); }, true},
        {"Width", [](INodeMap& m) { CIntegerPtr(m.GetNode("Width"))->FromString("0x200"); }, true},
        {"Width", [](INodeMap& m) { CIntegerPtr(m.GetNode("Width"))->SetValue(4096); }, false},
        {"Width", [](INodeMap& m) { CIntegerPtr(m.GetNode("Width"))->FromString("wide"); }, false},
        {"Fixed", [](INodeMap& m) { CIntegerPtr(m.GetNode("Fixed"))->SetValue(8); }, false},
        {"Gain", [](INodeMap& m) { CFloatPtr(m.GetNode("Gain"))->SetValue(2.25); }, true},
        {"Gain", [](INodeMap& m) { CFloatPtr(m.GetNode("Gain"))->SetValue(11.0); }, false},
        {"Enabled", [](INodeMap& m) { CBooleanPtr(m.GetNode("Enabled"))->FromString("True"); }, true},
        {"Enabled", [](INodeMap& m) { CBooleanPtr(m.GetNode("Enabled"))->FromString("maybe"); }, false},
        {"Label", [](INodeMap& m) { CStringPtr(m.GetNode("Label"))->SetValue("left"); }, true},
        {"Mode", [](INodeMap& m) { CEnumerationPtr(m.GetNode("Mode"))->FromString("Intensity"); }, true},
        {"Mode", [](INodeMap& m) { CEnumerationPtr(m.GetNode("Mode"))->FromString("Colour"); }, false},
        {"Mode", [](INodeMap& m) { CEnumerationPtr(m.GetNode("Mode"))->SetIntValue(5); }, false},
        {"Selector", [](INodeMap& m) { CEnumerationPtr(m.GetNode("Selector"))->FromString("Second"); }, true},
        {"Apply", [](INodeMap& m) { CCommandPtr(m.GetNode("Apply"))->Execute(); }, true},
        // A command its hook refuses has not been taken.
        {"Apply",
         [this](INodeMap& m) {
             // The hook is set through the fixture's map, as the row is handed only the INodeMap
             // interface. It is removed before the exception goes on to the loop, so it does not
             // outlast the row.
             map->SetCommandHook([](const std::string&) { throw GenICam::AccessException("refused"); });
             try {
                 CCommandPtr(m.GetNode("Apply"))->Execute();
             } catch (...) {
                 map->SetCommandHook({});
                 throw;
             }
         },
         false},
    };
    NodeList_t nodes;
    map->GetNodes(nodes);
    // The counts come in the order of the node list, so that one index means the same node in
    // both.
    const auto counts = [&] {
        std::vector<uint64_t> all;
        for (INode* node : nodes)
            all.push_back(map->WriteCount(node->GetName()));
        return all;
    };
    // Loading the description and its starting values counts as no write.
    for (INode* node : nodes)
        EXPECT_EQ(map->WriteCount(node->GetName()), 0u) << node->GetName();
    for (size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE("row " + std::to_string(row) + ": " + c.node);
        // The expected counts are those from before the write, plus one for the node named if the
        // write is taken. Comparing all nodes also catches a stray count, such as one on
        // ApplyCount when Apply runs.
        std::vector<uint64_t> expected = counts();
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i]->GetName() == c.node && c.taken)
                ++expected[i];
        bool threw = false;
        try {
            c.write(*map);
        } catch (const GenICam::GenericException&) {
            threw = true;
        }
        // Ties the two together: a refusal without an exception fails here, and so does an
        // exception from a write that should be taken.
        EXPECT_EQ(threw, !c.taken);
        EXPECT_EQ(counts(), expected);
    }
    // The two writes of 1024 and the one of 0x200, without the two that were refused.
    EXPECT_EQ(map->WriteCount("Width"), 3u);
    // The Selector row changed what Selected reads, from 10 to 20, but nobody wrote to it.
    EXPECT_EQ(map->WriteCount("Selected"), 0u);
    // An unknown name counts as 0 and does not throw.
    EXPECT_EQ(map->WriteCount("NoSuchNode"), 0u);
}
