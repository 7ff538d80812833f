-- GET of today's board as the game asks for it, for a random one of the
-- 100,000 seeded players.
local board = os.getenv("QL_BOARD")
local players = tonumber(os.getenv("QL_PLAYERS"))
request = function()
  local id = string.format("%016x", math.random(0, players - 1))
  return wrk.format("GET", "/api/scores?game=quellmark&board=" .. board .. "&player=" .. id .. "&limit=10")
end
