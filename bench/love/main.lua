-- LÖVE's side of bench/love_compare.sh and bench/love_start_idle.sh. The measured modes run the loop
-- LÖVE ships (events, update, clear, draw, present) without its 1 ms sleep per frame, as the
-- runner's benchmark game runs its frames back to back:
--   "empty":  nothing drawn but the clear; prints "frame_ms <wall ms> cpu_ms <process CPU ms>"
--             per frame over 300 frames after 60.
--   "search": N 32 x 32 alpha-blended images drawn with love.graphics.draw at the places the
--             runner's benchmark uses; searches the largest N whose frame stays within 16.7 ms
--             (a window over it is measured once more before N counts as too many) and prints
--             "sprites_at_60fps <N>".
--   "sprites": 4,000 of the same images at the same places every frame; prints "frame_ms <wall ms>
--             cpu_ms <process CPU ms>" like "empty".
--   "moving_search", "moving_sprites": the same, every image moving each frame one pixel right and
--             down, wrapping round the window, as the runner's moving variants do; both print the
--             main thread's CPU ms per frame as well ("game_cpu_ms <ms>", at the count found).
--   "text":   100 lines of 100 characters with love.graphics.print in DejaVu Sans at 16 pixels
--             (the runner's 12 points at 96 dpi), the lines the runner's benchmark draws; prints
--             "frame_ms <wall ms> cpu_ms <process CPU ms>" like "empty".
--   "text_linear": the same with the font filtered linearly.
--   "particles": a ParticleSystem of small fading disks over the window, emitting 60,000 a
--             second with lives of 50 to 150 sixtieths of a second after a first 100,000, so
--             about 100,000 live as in the runner's benchmark; prints "frame_ms <wall ms> cpu_ms
--             <process CPU ms> particles <live count>".
--   "idle":   nothing drawn but the clear, frames paced at 60 a second by sleeping to each next
--             sixtieth (the runner's own sleep-based pacing); runs until it is stopped, so that
--             its process CPU can be read from outside.
--   "menu":   the delivery game's menu as the runner draws it (game/delivery/objMainMenu.cpp,
--             objQuiboBurgerLogo.cpp): a 960 x 540 window cleared to the room's colour, the burger
--             logo (the PNG named by the second argument) at (480, 90) about its centre, scaled by
--             1.1 + sin(t / 3000) x 0.1 across and 1.1 + sin(t / 3000 + pi / 4) x 0.15 down (t in
--             ms since the start), and the title, the sign-in question and the controls in DejaVu
--             Sans Bold at 16 pixels, each with a one-pixel outline (four shifted copies in the
--             outline colour, then the text); everything sampled nearest, as the runner samples.
--             Paced at 60 frames a second like "idle" and run until it is stopped.
--   "first":  ends once the first frame is presented (start-up to the first frame).
local mode = "empty"
local moving = false
local drawn = 0

local WIDTH, HEIGHT, SPRITE = 1280, 720, 32
local WARM, MEASURED = 60, 300
local FRAME_AT_60 = 1000 / 60

local image
local places = {}
local font
local lines = {}
local sprites = 0
local low, high = 0, 0
local overOnce = false
local frames, wall0, cpu0, main0 = 0, 0, 0, 0
local lowMain = 0

-- The main thread's CPU time in ms (the scheduler's nanoseconds on the processor).
local function MainCpuMs()
    local file = io.open("/proc/thread-self/schedstat", "r")
    if not file then return 0 end
    local ns = file:read("*n")
    file:close()
    return (ns or 0) / 1e6
end
local particles
local logo, menuFont, start

-- What the menu draws; colours are the game's, as red, green and blue.
local MENU_TITLE = "WE DELIVER STRAIGHT TO YOUR BUNKER!"
local MENU_ASK = "This game has online leaderboards.\nAuthenticate on ROOKJAM?\n[Y] / [N]"
local MENU_CONTROLS = "Controls:\n\nMove           WASD\nBoost          SHIFT\nMute music                   M\nFullscreen    Alt+Enter"
local function Rgb(r, g, b) return {r / 255, g / 255, b / 255, 1} end
local TITLE_COLOUR, STATE_COLOUR = Rgb(0xF0, 0xE8, 0x78), Rgb(0xF0, 0xF8, 0xE0)
local CONTROLS_COLOUR, OUTLINE = Rgb(0x68, 0x70, 0x80), Rgb(0x26, 0x24, 0x25)

local function ReadFile(path)
    local file = assert(io.open(path, "rb"))
    local bytes = file:read("*a")
    file:close()
    return love.filesystem.newFileData(bytes, path:match("[^/]*$"))
end

-- Each line aligned on its own, as the runner aligns them: "center" or "right" across, "top" or
-- "bottom" down.
local function AlignedText(text, x, y, across, down)
    local lines = {}
    for line in (text .. "\n"):gmatch("(.-)\n") do lines[#lines + 1] = line end
    local height = menuFont:getHeight()
    local top = down == "bottom" and y - #lines * height or y
    for i, line in ipairs(lines) do
        local width = menuFont:getWidth(line)
        local left = across == "right" and x - width or x - math.floor(width / 2)
        love.graphics.print(line, left, top + (i - 1) * height)
    end
end

local function Outlined(text, x, y, across, down, colour)
    love.graphics.setColor(OUTLINE)
    for _, s in ipairs({{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) do AlignedText(text, x + s[1], y + s[2], across, down) end
    love.graphics.setColor(colour)
    AlignedText(text, x, y, across, down)
end

local function DrawMenu()
    local t = (love.timer.getTime() - start) * 1000
    love.graphics.setColor(1, 1, 1, 1)
    love.graphics.draw(logo, 480, 90, 0, 1.1 + math.sin(t / 3000) * 0.1, 1.1 + math.sin(t / 3000 + math.pi / 4) * 0.15,
                       128, 64)
    Outlined(MENU_TITLE, 480, 180, "center", "top", TITLE_COLOUR)
    Outlined(MENU_ASK, 480, 540 / 1.8, "center", "top", STATE_COLOUR)
    Outlined(MENU_CONTROLS, 950, 530, "right", "bottom", CONTROLS_COLOUR)
end

-- The runner's generator: seed * 1664525 + 1013904223 modulo 2^32, then (seed >> 8) % range.
local function Places(count)
    local seed = 777
    local function next(range)
        seed = (seed * 1664525 + 1013904223) % 4294967296
        return math.floor(seed / 256) % range
    end
    for i = 1, count do
        local x = next(WIDTH - SPRITE)
        local y = next(HEIGHT - SPRITE)
        places[i] = {x, y}
    end
end

function love.load(args)
    mode = args[1] or "empty"
    if mode:sub(1, 7) == "moving_" then
        moving = true
        mode = mode:sub(8)
    end
    local linear = mode == "text_linear"
    if linear then mode = "text" end
    -- The idle menu it is compared with is the game's 960 x 540 window.
    if mode == "idle" or mode == "menu" then love.window.setMode(960, 540, {vsync = 0}) end
    if mode == "menu" then
        logo = love.graphics.newImage(ReadFile(args[2]))
        logo:setFilter("nearest", "nearest")
        menuFont = love.graphics.newFont(ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"), 16)
        menuFont:setFilter("nearest", "nearest")
        love.graphics.setFont(menuFont)
        start = love.timer.getTime()
    end
    if mode == "search" then sprites = 1000 end
    if mode == "sprites" then sprites = 4000 end
    if mode == "text" then
        -- The packaged file lies outside LÖVE's own file system: read it with Lua's io.
        local file = assert(io.open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb"))
        local bytes = file:read("*a")
        file:close()
        font = love.graphics.newFont(love.filesystem.newFileData(bytes, "DejaVuSans.ttf"), 16)
        -- The runner samples its glyph pages nearest, as it does sprites.
        if linear then font:setFilter("linear", "linear") else font:setFilter("nearest", "nearest") end
        love.graphics.setFont(font)
        -- Line i: 100 printable characters from 33 + (i x 7 + k) mod 94.
        for i = 0, 99 do
            local chars = {}
            for k = 0, 99 do chars[k + 1] = string.char(33 + (i * 7 + k) % 94) end
            lines[i + 1] = table.concat(chars)
        end
    end
    local data = love.image.newImageData(SPRITE, SPRITE)
    for i = 0, SPRITE * SPRITE - 1 do
        local x, y = i % SPRITE, math.floor(i / SPRITE)
        if (x + y) % 7 == 0 then
            data:setPixel(x, y, 0, 0, 0, 0)
        else
            data:setPixel(x, y, 0xF0 / 255, 0x80 / 255, 0x30 / 255, 1)
        end
    end
    image = love.graphics.newImage(data)
    image:setFilter("nearest", "nearest")
    if mode == "particles" then
        -- A 64 x 64 white disk, the shape the runner draws for its disk particles.
        local disk = love.image.newImageData(64, 64)
        for i = 0, 64 * 64 - 1 do
            local x, y = i % 64 - 31.5, math.floor(i / 64) - 31.5
            disk:setPixel(i % 64, math.floor(i / 64), 1, 1, 1, (x * x + y * y <= 31 * 31) and 1 or 0)
        end
        particles = love.graphics.newParticleSystem(love.graphics.newImage(disk), 200000)
        particles:setPosition(WIDTH / 2, HEIGHT / 2)
        particles:setEmissionArea("uniform", WIDTH / 2, HEIGHT / 2)
        particles:setParticleLifetime(50 / 60, 150 / 60)
        particles:setEmissionRate(60000)
        particles:setSpeed(60, 180)
        particles:setSpread(2 * math.pi)
        particles:setSizes(0.15)
        particles:setColors(1, 0x80 / 255, 0x30 / 255, 1, 0x30 / 255, 0x80 / 255, 1, 0)
        particles:emit(100000)
    end
    Places(100000)
    love.graphics.setBackgroundColor(0x10 / 255, 0x20 / 255, 0x30 / 255)
    if mode == "menu" then love.graphics.setBackgroundColor(0x2B / 255, 0x3A / 255, 0x55 / 255) end
end

local function Done(text)
    print(text)
    io.stdout:flush()
    love.event.quit()
end

local function Measured(frameMs, cpuMs, mainMs)
    if mode == "particles" then
        return Done(string.format("frame_ms %.3f cpu_ms %.3f particles %d", frameMs, cpuMs, particles:getCount()))
    end
    if mode ~= "search" then
        return Done(string.format("frame_ms %.3f cpu_ms %.3f game_cpu_ms %.4f", frameMs, cpuMs, mainMs))
    end
    -- A window over the frame is measured once more at the same count before the count counts
    -- as too many, as the runner's benchmark does.
    if frameMs <= FRAME_AT_60 then
        low = sprites
        lowMain = mainMs
    elseif not overOnce then
        overOnce = true
        frames = WARM - 5
        return
    else
        high = sprites
    end
    overOnce = false
    if high == 0 then
        sprites = sprites * 2
    elseif high - low <= math.max(16, math.floor(low / 50)) then
        return Done(string.format("sprites_at_60fps %d game_cpu_ms %.4f", low, lowMain))
    else
        sprites = math.floor((low + high) / 2)
    end
    frames = WARM - 5
end

function love.draw()
    if mode == "menu" then return DrawMenu() end
    if particles then
        love.graphics.draw(particles)
        return
    end
    if mode == "text" then
        for i = 0, 99 do love.graphics.print(lines[i + 1], 0, i * 7) end
        return
    end
    local n = #places
    if moving then
        local shift = drawn
        drawn = drawn + 1
        for i = 0, sprites - 1 do
            local p = places[i % n + 1]
            love.graphics.draw(image, (p[1] + shift) % (WIDTH - SPRITE), (p[2] + shift) % (HEIGHT - SPRITE))
        end
        return
    end
    for i = 0, sprites - 1 do
        local p = places[i % n + 1]
        love.graphics.draw(image, p[1], p[2])
    end
end

-- Counted after each present, as the runner's benchmark counts at its present.
function love.update(dt)
    if particles then particles:update(dt) end
    if mode == "idle" or mode == "menu" or mode == "first" then return end
    frames = frames + 1
    if frames == WARM then
        wall0, cpu0, main0 = love.timer.getTime(), os.clock(), MainCpuMs()
    elseif frames == WARM + MEASURED then
        local wall, cpu, main = love.timer.getTime(), os.clock(), MainCpuMs()
        Measured((wall - wall0) * 1000 / MEASURED, (cpu - cpu0) * 1000 / MEASURED, (main - main0) / MEASURED)
    end
end

-- The shipped loop, with the sleep only where frames are paced.
function love.run()
    love.load(love.arg.parseGameArguments(arg), arg)
    love.timer.step()
    local nextFrame = love.timer.getTime()
    return function()
        love.event.pump()
        for name, a, b, c, d, e, f in love.event.poll() do
            if name == "quit" then return a or 0 end
            love.handlers[name](name, a, b, c, d, e, f)
        end
        love.update(love.timer.step())
        love.graphics.origin()
        love.graphics.clear(love.graphics.getBackgroundColor())
        love.draw()
        love.graphics.present()
        if mode == "first" then return 0 end
        if mode == "idle" or mode == "menu" then
            nextFrame = nextFrame + 1 / 60
            local now = love.timer.getTime()
            if nextFrame > now then love.timer.sleep(nextFrame - now) else nextFrame = now end
        end
    end
end
