-- POST of a daily time as the game sends it: half of the players are seeded
-- ones (most posts then keep the old, better time), half are new.
local board = os.getenv("QL_BOARD")
local players = tonumber(os.getenv("QL_PLAYERS"))
local headers = {["Content-Type"] = "application/json"}
request = function()
  local id = string.format("%016x", math.random(0, 2 * players - 1))
  local body = string.format('{"game":"quellmark","board":"%s","player":"%s","name":"Load Kyle",' ..
    '"score":%d.%d,"version":"dev","meta":"Spoon Army"}', board, id, math.random(30, 900), math.random(0, 9))
  return wrk.format("POST", "/api/scores", headers, body)
end
