-- The sample's particles: a fountain of sparks that never stops, drifting
-- from side to side over the field like a wisp over the moor, and bursts
-- where the mouse clicks. Both feed one particle system on the sprite field;
-- each spark flies in a straight line and fades out over its second of life.
local sparks = {}

-- The fountain drifts between x - drift and x + drift at height y; answers it.
function sparks.start(layer, x, y, drift)
	local S = RIRAParticleScript
	local spark = RIRAGfxQuad2D.new()
	spark:setTexture("Data/Textures/critter.png")
	spark:setRect(-8, -8, 8, 8)

	local system = RIRAParticleSystem.new()
	system:reserveParticles(512, 0)
	system:reserveSprites(512)
	system:reserveStates(1)
	system:setDeck(spark)

	local flying = RIRAParticleState.new()
	flying:setTerm(0.6, 1.2)
	local script = S.new()
	script:add(S.PARTICLE_X, S.PARTICLE_X, S.PARTICLE_DX)
	script:add(S.PARTICLE_Y, S.PARTICLE_Y, S.PARTICLE_DY)
	script:sprite()
	script:set(S.SPRITE_BLUE, S.packConst(0.4))
	script:ease(S.SPRITE_OPACITY, S.packConst(1), S.packConst(0), RIRAEaseType.LINEAR)
	flying:setRenderScript(script)
	system:setState(1, flying)
	layer:insertProp(system)
	system:start()

	-- The fountain sprays upwards within 30 degrees of the vertical.
	local fountain = RIRAParticleTimedEmitter.new()
	fountain:setSystem(system)
	fountain:setLoc(x, y)
	fountain:setFrequency(0.04, 0.08)
	fountain:setEmission(1, 3)
	fountain:setAngle(60, 120)
	fountain:setMagnitude(2, 4)
	fountain:start()
	RIRACoroutine.new():run(function()
		while true do
			RIRACoroutine.blockOnAction(fountain:seekLoc(x + drift, y, 0, 6, RIRAEaseType.SMOOTH))
			RIRACoroutine.blockOnAction(fountain:seekLoc(x - drift, y, 0, 6, RIRAEaseType.SMOOTH))
		end
	end)

	-- A burst goes every way at once: an emitter that is never started emits only when surged.
	local burst = RIRAParticleTimedEmitter.new()
	burst:setSystem(system)
	burst:setAngle(0, 360)
	burst:setMagnitude(2, 7)
	function sparks.burst(bx, by)
		burst:setLoc(bx, by)
		burst:forceUpdate()
		burst:surge(40)
	end
	return fountain
end

return sparks
