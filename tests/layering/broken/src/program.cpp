// A composition root whose screen table marks two entries wrongly (the
// question box, on a screen above the frame, as a seam; the frame's own
// command as a climb) beside a right one and an empty one.
const game::ScreenServices kScreenServices = {
    .freeze = game::ScreenFreezeEngine,
    .poll = nullptr,
    .command = game::ScreenCommandMain,
    .yesNoBox = game::YesNoBox,
};
