/*
 * Checks the containers for points, regions, run lists and variant values. They hold their
 * elements by value in the order of appending, so later changes to a source or to the container do
 * not reach copies. Indexing outside the length throws, whereas calls that report success return
 * false and leave the output alone.
 */
#include "KivPointArray.h"
#include "KivRegion.h"
#include "KivRegionArray.h"
#include "KivVarArray.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(KivPointArray, AppendsIndexesAndSelectsInOrder)
{
    KivPointArray points;
    EXPECT_EQ(points.Length(), 0);
    points.Append(KivPoint(1, 2));
    KivPoint second(3.5, -4);
    points.Append(second);
    ASSERT_EQ(points.Length(), 2);
    EXPECT_EQ(points[1].x, 3.5);
    EXPECT_EQ(points[1].y, -4.0);

    // operator[] gives a reference into the array, so the change shows in what Select copies out.
    points[0].x = 9;
    KivPoint selected;
    ASSERT_TRUE(points.Select(0, &selected));
    EXPECT_EQ(selected.x, 9.0);
    EXPECT_EQ(selected.y, 2.0);

    KivPoint untouched(7, 7);
    EXPECT_FALSE(points.Select(2, &untouched));
    EXPECT_FALSE(points.Select(-1, &untouched));
    EXPECT_FALSE(points.Select(0, nullptr));
    EXPECT_EQ(untouched.x, 7.0);

    EXPECT_THROW(points[2], std::out_of_range);
    EXPECT_THROW(points[-1], std::out_of_range);
}

TEST(KivPointArray, AppendingAnArrayIncludingItselfAndCopiesAreIndependent)
{
    KivPointArray points;
    points.Append(KivPoint(1, 1));
    points.Append(KivPoint(2, 2));
    // The source grows while it is being read, so its old length has to bound the copy: 1, 2
    // becomes 1, 2, 1, 2.
    points.Append(points);
    ASSERT_EQ(points.Length(), 4);
    EXPECT_EQ(points[2].x, 1.0);
    EXPECT_EQ(points[3].x, 2.0);

    KivPointArray copy(points);
    KivPointArray assigned;
    assigned = points;
    points.Clear();
    EXPECT_EQ(points.Length(), 0);
    EXPECT_EQ(copy.Length(), 4);
    EXPECT_EQ(assigned.Length(), 4);
}

TEST(KivRegion, KeepsValidRunsInOrderAndRefusesOthers)
{
    KivRegion region(10, 4);
    EXPECT_EQ(region.Width(), 10);
    EXPECT_EQ(region.Height(), 4);

    struct Case {
        int row, first, last;
        bool accepted;
    };
    // Rows run from 0 to 3 and columns from 0 to 9, the last column included, so (1, 5, 10) is one
    // too far. Runs need not come sorted by row.
    const Case cases[] = {
        {3, 0, 9, true},   {0, 4, 4, true},   {1, 2, 5, true},   {4, 0, 1, false}, {-1, 0, 1, false},
        {1, -1, 2, false}, {1, 5, 4, false},  {1, 5, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(region.AppendRun(c.row, c.first, c.last), c.accepted) << c.row << " " << c.first << " " << c.last;

    ASSERT_EQ(region.Length(), 3);
    EXPECT_EQ(region[0].row, 3);
    EXPECT_EQ(region[1].firstColumn, 4);
    EXPECT_EQ(region[2].lastColumn, 5);
    EXPECT_THROW(region[3], std::out_of_range);

    KivVarArray rows, firsts, lasts;
    // Sized too large beforehand, to show that the output is cut to the three runs.
    lasts.SetSize(10);
    region.GetRegionRuns(&rows, &firsts, &lasts);
    ASSERT_EQ(rows.Length(), 3);
    ASSERT_EQ(lasts.Length(), 3);
    EXPECT_EQ(rows[0].ValType(), KIV_VAR_INT);
    EXPECT_EQ(rows[0].I(), 3);
    EXPECT_EQ(firsts[2].I(), 2);
    EXPECT_EQ(lasts[0].I(), 9);
    EXPECT_EQ(lasts[1].D(), 4.0);
    // Null outputs are skipped, so a caller can ask for one column of the runs.
    region.GetRegionRuns(nullptr, &firsts, nullptr);

    const KivRegion copy = region;
    region.Clear();
    EXPECT_EQ(region.Length(), 0);
    // Clear drops the runs but keeps the size of the region.
    EXPECT_EQ(region.Width(), 10);
    EXPECT_EQ(copy.Length(), 3);
}

TEST(KivRegion, EmptyAndNegativeSizes)
{
    KivRegion empty;
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_FALSE(empty.AppendRun(0, 0, 0));
    // Negative sizes become zero.
    KivRegion negative(-3, -4);
    EXPECT_EQ(negative.Width(), 0);
    EXPECT_EQ(negative.Height(), 0);
}

TEST(KivRegionArray, HoldsCopiesInOrder)
{
    KivRegionArray regions;
    KivRegion a(4, 4);
    a.AppendRun(1, 1, 2);
    regions.Append(a);
    regions.Append(KivRegion(8, 2));
    a.Clear();
    ASSERT_EQ(regions.Length(), 2);
    EXPECT_EQ(regions[0].Length(), 1);
    EXPECT_EQ(regions[1].Width(), 8);
    // The argument refers to an element of the array itself, which must survive if the storage
    // moves during the append.
    regions.Append(regions[0]);
    EXPECT_EQ(regions[2].Length(), 1);
    EXPECT_THROW(regions[3], std::out_of_range);
    regions.Clear();
    EXPECT_EQ(regions.Length(), 0);
}

TEST(KivVarArray, SetSizeKeepsLeadingValues)
{
    KivVarArray values;
    values.SetSize(2);
    values[0] = KivVar(5);
    values[1] = KivVar("text");
    values.SetSize(4);
    ASSERT_EQ(values.Length(), 4);
    EXPECT_EQ(values[0].I(), 5);
    EXPECT_STREQ(values[1].S(), "text");
    EXPECT_EQ(values[3].ValType(), KIV_VAR_EMPTY);
    values.SetSize(1);
    EXPECT_EQ(values.Length(), 1);
    EXPECT_THROW(values[1], std::out_of_range);
    // A negative size empties the array.
    values.SetSize(-5);
    EXPECT_EQ(values.Length(), 0);
}
