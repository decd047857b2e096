# The layers of src and the floors of src/game, with what each may use: read
# by the layering rule (QzLayering.cmake) and by the service-mark rule
# (QzServiceMarks.cmake).
set(layers platform base gfx pack scn snd engine exec game)
set(uses_platform "")
set(uses_base platform)
set(uses_gfx base platform)
set(uses_pack gfx base platform)
set(uses_scn base platform)
set(uses_snd pack base platform)
set(uses_engine platform base gfx pack scn snd)
set(uses_exec platform base gfx pack scn snd engine)
set(uses_game platform base gfx pack scn snd engine exec)

set(game_floors screenframe work core save screen)
set(floor_uses_screenframe "")
set(floor_uses_work screenframe)
set(floor_uses_core screenframe work)
set(floor_uses_save screenframe work core)
set(floor_uses_screen screenframe work core save)
