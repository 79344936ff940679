#include <thread>

#include "tests/gui/GuiTestSupport.h"

#include "gui/ParameterIDs.h"
#include "plugin/StateBlock.h"

namespace
{
using kez::test::EditorTest;

TEST_F(EditorTest, OpensAtTheProcessorsScale)
{
    auto& window = openEditor();
    EXPECT_EQ(window.getWidth(), 735);
    EXPECT_EQ(window.getHeight(), 735);
    EXPECT_DOUBLE_EQ(window.centralComponents.scale, 0.75);
}
} // namespace
