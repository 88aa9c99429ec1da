-- examples/breakout (the kit's example game) written for LÖVE with the same features, to compare
-- what each takes to write: the arrow keys or a pad's left stick move the paddle, space or the
-- pad's A button launches the ball; each brick scores its row's points, three balls lost end the
-- game, whose best score is kept between runs, and space or A then plays again.
local SPEED, PADDLE_SPEED = 360, 420
-- The rows' colours: hues 0, 40, 80, 120 and 160 of 255 at saturation 160 and value 240.
local COLOURS = {{0.94, 0.35, 0.35}, {0.94, 0.91, 0.35}, {0.42, 0.94, 0.35}, {0.35, 0.94, 0.84}, {0.35, 0.49, 0.94}}
local world, paddle, ball, bricks, sounds, font
local score, lives, best, launched, hitPaddle
local doomed = {}

-- A sine tone fading out, as the kit's writer makes its sounds.
local function tone(frequency, seconds)
    local rate = 44100
    local data = love.sound.newSoundData(math.floor(rate * seconds), rate, 16, 1)
    for i = 0, data:getSampleCount() - 1 do
        local t = i / rate
        data:setSample(i, math.sin(2 * math.pi * frequency * t) * (1 - t / seconds))
    end
    return love.audio.newSource(data, "static")
end

local function body(x, y, kind, shape, what)
    local b = love.physics.newBody(world, x, y, kind)
    local fixture = love.physics.newFixture(b, shape, kind == "dynamic" and 1 or 0)
    fixture:setFriction(0)
    fixture:setUserData(what)
    return b
end

local function makeBricks()
    for row = 0, 4 do
        for column = 0, 9 do
            local brick = {points = (5 - row) * 10, colour = COLOURS[row + 1]}
            brick.body = body(50 + column * 60, 60 + row * 22, "static", love.physics.newRectangleShape(56, 18), brick)
            bricks[brick] = true
        end
    end
end

local function newBall()
    launched = false
    ball = body(paddle:getX(), 436, "dynamic", love.physics.newCircleShape(6), "ball")
    ball:getFixtures()[1]:setRestitution(1)
end

local function contact(a, b)
    if a == "ball" then a, b = b, a end
    if b ~= "ball" then return end
    if type(a) == "table" then
        score = score + a.points
        doomed[a] = true
        sounds.brick:clone():play()
    elseif a == "paddle" then
        hitPaddle = true
        sounds.paddle:clone():play()
    else
        sounds.wall:clone():play()
    end
end

local function newGame()
    if world then world:destroy() end
    world = love.physics.newWorld(0, 0, true)
    world:setCallbacks(function(a, b) contact(a:getUserData(), b:getUserData()) end)
    body(-8, 240, "static", love.physics.newRectangleShape(16, 496), "wall")
    body(648, 240, "static", love.physics.newRectangleShape(16, 496), "wall")
    body(320, -8, "static", love.physics.newRectangleShape(656, 16), "wall")
    paddle = body(320, 450, "kinematic", love.physics.newRectangleShape(80, 12), "paddle")
    score, lives, bricks = 0, 3, {}
    makeBricks()
    newBall()
    print("breakout: new game, best " .. best)
end

function love.load()
    love.physics.setMeter(10)
    font = love.graphics.newFont(love.filesystem.newFileData(
        io.open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb"):read("*a"), "DejaVuSans.ttf"), 20)
    sounds = {wall = tone(440, 0.05), paddle = tone(660, 0.08), brick = tone(990, 0.1), lost = tone(110, 0.5)}
    best = tonumber(love.filesystem.read("best.txt") or "0")
    newGame()
end

-- Space or the pad's A button: launches the ball, or after the last one plays again.
local function pressed()
    if lives <= 0 then
        newGame()
    elseif not launched then
        launched = true
        ball:setLinearVelocity(SPEED * 0.6, -SPEED * 0.8)
    end
end

function love.keypressed(key)
    if key == "space" then pressed() end
end

function love.gamepadpressed(joystick, button)
    if button == "a" then pressed() end
end

function love.update(dt)
    local move = (love.keyboard.isDown("right") and 1 or 0) - (love.keyboard.isDown("left") and 1 or 0)
    local pad = love.joystick.getJoysticks()[1]
    local axis = pad and pad:getGamepadAxis("leftx") or 0
    if math.abs(axis) > 0.2 then move = move + axis end
    move = math.max(-1, math.min(1, move))
    local x = paddle:getX()
    if (x <= 40 and move < 0) or (x >= 600 and move > 0) then move = 0 end
    paddle:setLinearVelocity(move * PADDLE_SPEED, 0)
    if lives > 0 and not launched then
        ball:setPosition(x, 436)
        ball:setLinearVelocity(0, 0)
    end
    world:update(dt)
    for brick in pairs(doomed) do
        brick.body:destroy()
        bricks[brick] = nil
    end
    doomed = {}
    if next(bricks) == nil then makeBricks() end
    if lives <= 0 or not launched then return end
    -- Off the paddle's middle straight up, off its ends at a slant; never too flat, always as fast.
    local vx, vy = ball:getLinearVelocity()
    if hitPaddle then
        local offset = math.max(-1, math.min(1, (ball:getX() - paddle:getX()) / 40))
        vx, vy = SPEED * 0.8 * offset, -SPEED * math.sqrt(1 - 0.64 * offset * offset)
        hitPaddle = false
    end
    if math.abs(vy) < SPEED * 0.3 then vy = vy < 0 and -SPEED * 0.3 or SPEED * 0.3 end
    local length = math.sqrt(vx * vx + vy * vy)
    ball:setLinearVelocity(vx / length * SPEED, vy / length * SPEED)
    if ball:getY() < 500 then return end
    lives = lives - 1
    print("breakout: ball lost, lives " .. lives)
    sounds.lost:clone():play()
    ball:destroy()
    if lives > 0 then
        newBall()
    else
        best = math.max(best, score)
        love.filesystem.write("best.txt", tostring(best))
        print("breakout: game over, score " .. score .. ", best " .. best)
    end
end

function love.draw()
    love.graphics.setColor(1, 1, 1)
    love.graphics.rectangle("fill", paddle:getX() - 40, paddle:getY() - 6, 80, 12)
    if lives > 0 then love.graphics.circle("fill", ball:getX(), ball:getY(), 6) end
    for brick in pairs(bricks) do
        love.graphics.setColor(brick.colour)
        love.graphics.rectangle("fill", brick.body:getX() - 28, brick.body:getY() - 9, 56, 18)
    end
    love.graphics.setColor(1, 1, 1)
    love.graphics.setFont(font)
    love.graphics.print("Score " .. score .. "    Lives " .. lives .. "    Best " .. best, 12, 8)
    if lives <= 0 then
        love.graphics.printf("Game over: space or A to play again", 0, 300, 640, "center")
    end
end
