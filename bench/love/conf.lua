-- The window of bench/love/main.lua: 1280 x 720 like the runner's benchmark game, no vertical
-- sync, and only the modules the loop uses.
function love.conf(t)
    t.window.title = "love frame"
    t.window.width = 1280
    t.window.height = 720
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.video = false
end
