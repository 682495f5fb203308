// The help topics the screens name, one table for the whole program. A
// screen sets its topic (KitSetHelpCategory) on entry and before each
// question or message that has a topic of its own; F1 shows the topic of
// that number from TULVEX.HLP (help/tulvex_help.txt holds one "@topic" per
// entry here).
#pragma once

#include <array>

enum HelpTopic : int {
    kTopicNone = 0,
    // The menu bar: the pull-down in use, (its position + 1) x 1000.
    kTopicSelectMenu = 1000,
    kTopicZipMenu = 2000,
    kTopicUnzipMenu = 3000,
    kTopicViewMenu = 4000,
    // Select ZIP.
    kTopicZipName = 1100,
    kTopicCreateZip = 1105,
    kTopicPickZip = 1110,
    // Add, the tree browser and the archiver runs.
    kTopicTree = 2100,
    kTopicAddList = 2105,
    kTopicMask = 2110,
    kTopicAddQuestion = 2115,
    kTopicUpdateError = 2120,
    kTopicUpdateDone = 2125,
    kTopicDrives = 2130,
    // Comments.
    kTopicCommentChooser = 2200,
    kTopicZipCommentEdit = 2210,
    kTopicFileComment = 2220,
    // Extract and Delete.
    kTopicExtractList = 3100,
    kTopicExtractQuestion = 3105,
    kTopicExtractErase = 3110,
    kTopicSecondPass = 3115,
    kTopicDeleteList = 3200,
    kTopicDeleteErase = 3205,
    // View.
    kTopicContents = 4100,
    kTopicZipCommentView = 4200,
    // The critical-error box.
    kTopicCriticalError = 5000,
};

// The topics of the four pull-downs, by position on the bar.
constexpr std::array<HelpTopic, 4> kMenuTopics = {kTopicSelectMenu, kTopicZipMenu, kTopicUnzipMenu,
                                                   kTopicViewMenu};

// Every topic a screen sets.
constexpr std::array<HelpTopic, 26> kHelpTopics = {
    kTopicSelectMenu,     kTopicZipMenu,         kTopicUnzipMenu,      kTopicViewMenu,     kTopicZipName,
    kTopicCreateZip,      kTopicPickZip,         kTopicTree,           kTopicAddList,      kTopicMask,
    kTopicAddQuestion,    kTopicUpdateError,     kTopicUpdateDone,     kTopicDrives,       kTopicCommentChooser,
    kTopicZipCommentEdit, kTopicFileComment,     kTopicExtractList,    kTopicExtractQuestion,
    kTopicExtractErase,   kTopicSecondPass,      kTopicDeleteList,     kTopicDeleteErase,  kTopicContents,
    kTopicZipCommentView, kTopicCriticalError,
};
