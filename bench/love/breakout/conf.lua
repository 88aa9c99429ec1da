-- examples/breakout written for LÖVE, to compare what the same game takes to write.
function love.conf(t)
    t.identity = "breakout"
    t.window.title = "Breakout"
    t.window.width = 640
    t.window.height = 480
end
